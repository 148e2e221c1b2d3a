#include "ai/remote/http/remote_inbound_queue.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <span>
#include <utility>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/inbox/inbox_registry.hpp"
#include "ai/session/inbox_shadow.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {

namespace {

constexpr std::string_view kRemoteInboundQueueLog = "ai.remote";

struct InboundQueue {
  std::mutex mu;
  std::condition_variable appended;
  std::deque<RemoteInbound> messages;  // guarded by mu
};

// Never destroyed: the headless worker is a detached thread that may still wait on the queue
// while the process exits, and a destroyed mutex or condition variable would crash it.
InboundQueue& queue() {
  static InboundQueue& q = *new InboundQueue;
  return q;
}

std::atomic<bool>& worker_running() {
  static std::atomic<bool> running{false};
  return running;
}

// The first 24 characters and "…" when longer; otherwise the whole text with line breaks as blanks.
std::string inbound_preview(std::string_view text) {
  std::string preview;
  std::size_t count = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const base::Utf8Step next = base::decode_utf8_at(text, i);
    if (count == 24) return preview + "…";
    const std::string_view piece = text.substr(i, next.length);
    preview += piece == "\n" || piece == "\r" ? std::string_view(" ") : piece;
    ++count;
    i += next.length;
  }
  return preview;
}

// Files the receipt of a message about to be acknowledged; its id, or none.
std::optional<std::string> file_receipt(std::string_view source, std::string_view text,
                                        const std::optional<std::string>& message_id) {
  if (!inbox::durable_inbox_installed() || base::trim_unicode_space(text).empty()) return std::nullopt;
  std::optional<std::string> key;
  if (message_id) key = "receipt:" + std::string(source) + ":" + *message_id;
  auto receipt = session::shadow_enqueue(kRemoteReceiptsInbox, source, inbox::InboxKind::Followup,
                                         inbox::InboxPhase::NextTurn, inbox::InboxPriority::Normal, text, key);
  if (!receipt)
    log::warn(kRemoteInboundQueueLog, "远程消息回执未写入，消息只在内存中排队（source=" + std::string(source) + "）");
  return receipt;
}

// Closes the receipts of messages a consumer took or the queue let go: from here on the message is
// the consumer's (or given up), and no restart delivers it again.
void close_receipts(std::span<const RemoteInbound> messages, std::string_view reason) {
  for (const RemoteInbound& message : messages)
    if (message.receipt) (void)session::shadow_discard_by_id(kRemoteReceiptsInbox, *message.receipt, reason);
}

}  // namespace

std::vector<remote::InboundAttachment> remote_inbound_attachments(
    const std::vector<attachments::MessageAttachment>& files) {
  std::vector<remote::InboundAttachment> out;
  for (const attachments::MessageAttachment& file : files)
    out.push_back({file.kind == attachments::AttachmentKind::Image ? remote::InboundAttachment::Kind::Image
                                                                    : remote::InboundAttachment::Kind::File,
                   file.path.string()});
  return out;
}

void release_remote_turn(const RemoteInbound& message, std::string_view reason) {
  log::info(kRemoteInboundQueueLog, "空终稿信号：解锁等待中的远程回合 source=" + message.source + " reason=" + std::string(reason));
  if (message.reply) (void)message.reply->send(std::string());
}

void enqueue_remote_inbound(RemoteInbound message) {
  if (message.reply) (void)session::record_recent_sender(*session::remote_runtime(), message.reply);
  std::optional<RemoteInbound> dropped;
  InboundQueue& q = queue();
  {
    const std::lock_guard lock(q.mu);
    if (q.messages.size() >= kRemoteInboundLimit) {
      dropped = std::move(q.messages.front());
      q.messages.pop_front();
    }
    q.messages.push_back(std::move(message));
  }
  if (dropped) {
    close_receipts(std::span(&*dropped, 1), "remote_queue_overflow");
    log::warn(kRemoteInboundQueueLog, "远程队列达到上限 " + std::to_string(kRemoteInboundLimit) + "，丢弃最老消息（source=" +
                              dropped->source + "）");
    release_remote_turn(*dropped, "remote_queue_overflow（服务器队列已满，请稍后重试）");
  }
  q.appended.notify_all();
}

session::ReplyChannel hand_off_remote_inbound(std::string_view source, std::string_view text,
                                              std::vector<attachments::MessageAttachment> attachments,
                                              std::optional<std::string> message_id) {
  log::info(kRemoteInboundQueueLog, "远程消息入队 source=" + std::string(source) +
                            " chars=" + std::to_string(base::count_code_points(text)) + " text=" + inbound_preview(text));
  auto reply = std::make_shared<base::Channel<std::string>>();
  std::optional<std::string> receipt = file_receipt(source, text, message_id);
  enqueue_remote_inbound(RemoteInbound{reply, std::string(source), std::string(text), std::move(attachments),
                                       std::move(message_id), std::move(receipt)});
  return reply;
}

void redeliver_remote_receipts() {
  std::vector<RemoteInbound> waiting;
  inbox::with_inbox_store(kRemoteReceiptsInbox, [&](inbox::InboxStore& store) {
    std::vector<const inbox::InboxEntry*> pending;
    for (const auto& [id, entry] : store.entries)
      if (entry.status == inbox::InboxStatus::Pending) pending.push_back(&entry);
    std::stable_sort(pending.begin(), pending.end(),
                     [](const inbox::InboxEntry* a, const inbox::InboxEntry* b) { return inbox::inbox_entry_order(*a, *b); });
    for (const inbox::InboxEntry* entry : pending)
      waiting.push_back(RemoteInbound{nullptr, entry->source, entry->text, {}, std::nullopt, entry->id});
  });
  if (waiting.empty()) return;
  log::warn(kRemoteInboundQueueLog, "上次运行确认过但未处理的远程消息 " + std::to_string(waiting.size()) + " 条，重新排队");
  for (RemoteInbound& message : waiting) enqueue_remote_inbound(std::move(message));
}

std::vector<RemoteInbound> take_remote_inbound() { return take_remote_inbound_within(std::chrono::milliseconds(0)); }

std::vector<RemoteInbound> take_remote_inbound_within(std::chrono::milliseconds wait) {
  InboundQueue& q = queue();
  std::unique_lock lock(q.mu);
  if (wait.count() > 0) q.appended.wait_for(lock, wait, [&q] { return !q.messages.empty(); });
  std::vector<RemoteInbound> batch(std::make_move_iterator(q.messages.begin()), std::make_move_iterator(q.messages.end()));
  q.messages.clear();
  lock.unlock();
  close_receipts(batch, "taken");
  return batch;
}

std::size_t remote_inbound_queue_size() {
  InboundQueue& q = queue();
  const std::lock_guard lock(q.mu);
  return q.messages.size();
}

void purge_remote_queue_for_source(std::string_view source) {
  std::vector<RemoteInbound> removed;
  InboundQueue& q = queue();
  {
    const std::lock_guard lock(q.mu);
    std::deque<RemoteInbound> kept;
    for (RemoteInbound& message : q.messages) {
      if (message.source == source) {
        removed.push_back(std::move(message));
      } else {
        kept.push_back(std::move(message));
      }
    }
    q.messages = std::move(kept);
  }
  close_receipts(removed, "purged");
  for (const RemoteInbound& message : removed)
    release_remote_turn(message, "purge_remote_queue_for_source（降级路径已接管，桌面不必再跑）");
}

void set_remote_worker_running(bool running) { worker_running() = running; }

bool remote_worker_running() { return worker_running(); }

std::string await_remote_reply(const config::AiConfig& config, std::string_view source, std::string_view text,
                               const std::vector<attachments::MessageAttachment>& attachments,
                               const std::optional<std::string>& message_id, const session::ReplyChannel& receiver,
                               const RemoteReplyWaits& waits) {
  // Whatever way this ends, the waiter is gone afterwards: a later answer finds the channel closed.
  struct CloseOnReturn {
    const session::ReplyChannel& channel;
    ~CloseOnReturn() {
      if (channel) channel->close();
    }
  } close_on_return{receiver};
  const bool english = config.prompt_language == config::PromptLanguage::En;
  if (worker_running()) {
    if (auto reply = receiver->receive_for(waits.with_worker)) return std::move(*reply);
    const std::string seconds = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waits.with_worker).count());
    log::warn(kRemoteInboundQueueLog, "无头 worker " + seconds + "s 内未回复（" + std::string(source) + "）");
    if (!session::find_remote_turn(*session::remote_runtime(), source))
      return english ? "⏱ Timed out (" + seconds + "s), please retry" : "⏱ 超时（" + seconds + "s），请重试";
    return english ? "⏳ Turn still in progress — the result will be sent to this chat directly."
                   : "⏳ 回合仍在进行，结果将直接发送到本对话。";
  }
  if (auto reply = receiver->receive_for(waits.fallback)) return std::move(*reply);
  log::info(kRemoteInboundQueueLog, "主循环 " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(waits.fallback).count()) +
                            "s 未响应，降级 SESSION_POOL: " + std::string(source));
  const std::shared_ptr<session::RemoteRuntime> runtime = session::remote_runtime();
  session::mark_final_reply_waiter(runtime->phases, source);
  purge_remote_queue_for_source(source);
  const std::vector<remote::InboundAttachment> files = remote_inbound_attachments(attachments);
  std::string reply = remote::handle_remote_inbound(runtime, config, source, text, files,
                                                    message_id ? std::optional<std::string_view>(*message_id) : std::nullopt);
  // A mark no worker met would release the source's next message in a later batch.
  (void)session::take_final_reply_waiter(runtime->phases, source);
  return reply;
}

}  // namespace zelt::remote_http
