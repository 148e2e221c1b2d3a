// The process's queue of chat messages that arrived from outside (the direct chat endpoint, the
// platform callbacks, the pollers): each waits with its reply channel for the one consumer, the
// headless remote worker, which answers them in order. Without that worker a waiter takes its
// own message through the session pool after a short wait, so every message is still answered.
// Logs under "ai.remote". Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/attachments/attachments.hpp"
#include "ai/config/ai_config.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/session/remote_phase.hpp"

namespace zelt::remote_http {

inline constexpr std::size_t kRemoteInboundLimit = 512;

// One queued message.
struct RemoteInbound {
  session::ReplyChannel reply;
  std::string source;
  std::string text;
  std::vector<attachments::MessageAttachment> attachments;
  std::optional<std::string> message_id;
  // The entry of the durable inbox's receipts that holds the message from before its
  // acknowledgement until a consumer takes it off the queue; none without the durable inbox.
  std::optional<std::string> receipt;
};

// The durable inbox conversation of the receipts of queued messages.
inline constexpr std::string_view kRemoteReceiptsInbox = "remote-receipts";

// Appends `message` (its channel also kept among the runtime's recent reply channels); at the
// limit the oldest message is dropped and released. Never blocks, never fails.
void enqueue_remote_inbound(RemoteInbound message);
// Logs the message, files its receipt in the durable inbox (written and flushed before this
// returns, so before the caller acknowledges the delivery; a process without the durable inbox,
// or a receipt that cannot be written, keeps the message in memory only, with a WARN for the
// latter), queues it with a new reply channel and gives that channel to wait on.
session::ReplyChannel hand_off_remote_inbound(std::string_view source, std::string_view text,
                                              std::vector<attachments::MessageAttachment> attachments,
                                              std::optional<std::string> message_id);
// Queues again, without a reply channel (the answer goes to the chat), the messages whose receipts
// are still pending: acknowledged to their platform by a process that ended before a consumer
// took them. Once, when the process's consumer starts; nothing without the durable inbox.
void redeliver_remote_receipts();
// Takes every queued message, oldest first (the consumer's batch); their receipts are closed.
std::vector<RemoteInbound> take_remote_inbound();
// The same, waiting at most `wait` for a message when none is queued (empty after the wait).
std::vector<RemoteInbound> take_remote_inbound_within(std::chrono::milliseconds wait);
std::size_t remote_inbound_queue_size();
// Releases every queued message of `source` (their receipts closed); the others keep their order.
void purge_remote_queue_for_source(std::string_view source);
// Sends the empty reply that unblocks the message's waiter, logging its source and `reason`.
void release_remote_turn(const RemoteInbound& message, std::string_view reason);

// Whether the process's headless worker runs; the worker's start sets it. Without one the
// waiters use the session pool after RemoteReplyWaits::fallback.
void set_remote_worker_running(bool running);
bool remote_worker_running();

// The attachments of a queued message as the inbound routine reads them (pictures and files).
std::vector<remote::InboundAttachment> remote_inbound_attachments(
    const std::vector<attachments::MessageAttachment>& files);

struct RemoteReplyWaits {
  std::chrono::milliseconds with_worker = std::chrono::seconds(180);
  std::chrono::milliseconds fallback = std::chrono::seconds(15);
};

// Waits for the reply of a handed-off message and gives the text for the user: the reply, a
// time-out text with the worker running, or the session pool's answer without one. The receiver
// is closed on return, so a worker that answers later sees the waiter gone and sends the reply to
// the chat itself. While the fallback answers, the source is marked as a final-reply waiter, so a
// worker that already took the message in its batch releases it instead of running it twice; the
// mark is taken back when the fallback ends.
std::string await_remote_reply(const config::AiConfig& config, std::string_view source, std::string_view text,
                               const std::vector<attachments::MessageAttachment>& attachments,
                               const std::optional<std::string>& message_id, const session::ReplyChannel& receiver,
                               const RemoteReplyWaits& waits = {});

}  // namespace zelt::remote_http
