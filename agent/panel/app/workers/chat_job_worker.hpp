// The chat job workers: a chat message becomes a job on the agent (POST /api/chat/web) that a
// worker polls (GET /api/chat/job) until it is done, fails or waits for the user's confirmation of
// tool calls. Each worker runs on a detached thread of its own, owns a copy of the agent client and
// the sending end of an event channel, and touches no panel state: everything it learns crosses to
// the GUI thread as `ChatEvent` values, which the GUI drains without waiting. A send on a channel
// whose receiver is gone is dropped and the worker carries on to its own end.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "agent/panel/api/agent_client.hpp"
#include "base/channel.hpp"

namespace zelt::panel {

struct PendingToolSummary {
  std::string name;
  std::string summary;
  bool operator==(const PendingToolSummary&) const = default;
};

// Where a worker stands in the job's streamed text: the stream epoch it last saw, the text of that
// epoch it has already sent, and whether the epoch rose since its last text (the new message is
// announced with the new epoch's first text, so a round that ends empty, as the last one before
// the job is done does, starts no line). A worker that resumes a job after a confirmation starts
// from the position the waiting worker reached, so text streamed before the confirmation is not
// sent again.
struct StreamPosition {
  std::uint32_t epoch = 0;
  std::string sent;
  bool message_due = false;
  bool operator==(const StreamPosition&) const = default;
};

namespace chat_event {
// New streamed reply text since the last delta.
struct Delta {
  std::string text;
  bool operator==(const Delta&) const = default;
};
// The progress text of a pending job that has no stream text.
struct Progress {
  std::string text;
  bool operator==(const Progress&) const = default;
};
// The text streamed from now on belongs to a new reply message: the stream epoch rose, or the
// stream stopped being an extension of what was sent. Sent right before that text.
struct NewMessage {
  bool operator==(const NewMessage&) const = default;
};
// The job waits for the user to confirm tool calls; `position` is where the worker stood.
struct NeedsConfirm {
  std::string job_id;
  std::string progress;
  std::vector<PendingToolSummary> tools;
  StreamPosition position;
  bool operator==(const NeedsConfirm&) const = default;
};
// The job named a conversation other than the last one known.
struct ConversationChanged {
  std::string conversation_id;
  bool operator==(const ConversationChanged&) const = default;
};
struct Done {
  std::string reply;
  std::string conversation_id;
  bool operator==(const Done&) const = default;
};
// Submission, polling or the job failed, or the polling limit was reached.
struct Failed {
  std::string text;
  bool operator==(const Failed&) const = default;
};
}  // namespace chat_event

using ChatEvent = std::variant<chat_event::Delta, chat_event::Progress, chat_event::NewMessage,
                               chat_event::NeedsConfirm, chat_event::ConversationChanged, chat_event::Done,
                               chat_event::Failed>;
using ChatEventChannel = base::Channel<ChatEvent>;

// The pause between two polls and the most pending replies a worker takes before it gives up;
// tests shorten both.
struct ChatPolling {
  std::chrono::milliseconds interval{25};
  std::uint32_t limit = 21600;
};

// What a new chat job sends: the message, the agent, the conversation (empty: a new one), the API
// profile (empty: the agent's default) and the plan-first flag.
struct ChatSubmission {
  std::string message;
  std::string agent_id;
  std::string conversation_id;
  std::string api_id;
  bool plan_first = false;
};

// Checks that the agent answers (else `Failed` with the cannot-connect text in the language of the
// stored preferences, English without them, and nothing is submitted), submits the message (a
// failure is `Failed` with its text) and polls the new job. Ends after its last event; the channel
// is closed then.
void chat_submit_worker(ChatSubmission submission, AgentClient client, std::shared_ptr<ChatEventChannel> events,
                        ChatPolling polling = {});

// Polls an existing job again (after the user answered its confirmation), from `position`, with no
// conversation known; closes the channel at its end.
void chat_resume_worker(std::string job_id, StreamPosition position, AgentClient client,
                        std::shared_ptr<ChatEventChannel> events, ChatPolling polling = {});

// The polling loop of both workers: one request at once, then one every `polling.interval`, until
// exactly one of `Done`, `NeedsConfirm` or `Failed` has been sent.
void poll_chat_job(const std::string& job_id, std::string known_conversation, StreamPosition position,
                   const AgentClient& client, ChatEventChannel& events, const ChatPolling& polling);

// Runs `work` on a detached thread. False when no thread could be started (the work is dropped).
bool start_chat_worker(std::function<void()> work);

}  // namespace zelt::panel
