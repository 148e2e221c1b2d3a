#include "agent/panel/app/workers/chat_job_worker.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "agent/core/app_preferences.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/reused_threads.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

const json* member(const json& reply, const char* key) {
  if (!reply.is_object()) return nullptr;
  const auto it = reply.find(key);
  return it == reply.end() ? nullptr : &*it;
}

const std::string* text_member(const json& reply, const char* key) {
  const json* value = member(reply, key);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

// The tools of a `needs_confirm` reply: elements with a text `name` and any `summary` (a summary
// that is not text is empty); other elements are left out.
std::vector<PendingToolSummary> pending_tools(const json& reply) {
  std::vector<PendingToolSummary> tools;
  const json* items = member(reply, "pending_tools");
  if (items == nullptr || !items->is_array()) return tools;
  for (const json& item : *items) {
    const std::string* name = text_member(item, "name");
    const json* summary = member(item, "summary");
    if (name == nullptr || summary == nullptr) continue;
    tools.push_back({*name, summary->is_string() ? summary->get<std::string>() : std::string()});
  }
  return tools;
}

// The 32-bit value of a non-negative integer `stream_epoch`.
std::optional<std::uint32_t> stream_epoch(const json& reply) {
  const json* value = member(reply, "stream_epoch");
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint32_t>(value->get<std::int64_t>());
  return std::nullopt;
}

// The stream of one pending reply: a new message when the epoch rose or the text stopped extending
// what was sent (the agent's contract broken: taken as a reset), announced with what is new.
void follow_stream(const json& reply, StreamPosition& position, ChatEventChannel& events) {
  if (const auto epoch = stream_epoch(reply); epoch && *epoch > position.epoch) {
    position.epoch = *epoch;
    position.sent.clear();
    position.message_due = true;
  }
  const std::string* stream = text_member(reply, "stream");
  if (stream == nullptr) {
    if (const std::string* progress = text_member(reply, "progress")) events.send(chat_event::Progress{*progress});
    return;
  }
  if (!stream->starts_with(position.sent)) {
    position.sent.clear();
    position.message_due = true;
  }
  if (stream->size() > position.sent.size()) {
    if (position.message_due) events.send(chat_event::NewMessage{});
    position.message_due = false;
    events.send(chat_event::Delta{stream->substr(position.sent.size())});
    position.sent = *stream;
  }
}

std::string cannot_connect_text() {
  const bool english = core::load_app_preferences().locale != core::Locale::ZhCn;
  return localized_text(english, "agent-Workers-cannot-connect-to-zelt-agent-ensure-serve-is-running");
}

}  // namespace

void poll_chat_job(const std::string& job_id, std::string known_conversation, StreamPosition position,
                   const AgentClient& client, ChatEventChannel& events, const ChatPolling& polling) {
  for (std::uint32_t polls = 0;;) {
    if (polls > 0) std::this_thread::sleep_for(polling.interval);
    auto reply = api_poll_chat_job(client, job_id);
    if (!reply) {
      events.send(chat_event::Failed{reply.error().message});
      return;
    }
    if (const std::string* id = text_member(*reply, "conversation_id"); id && !id->empty() && *id != known_conversation) {
      known_conversation = *id;
      events.send(chat_event::ConversationChanged{*id});
    }
    const std::string* status = text_member(*reply, "status");
    if (status != nullptr && *status == "done") {
      const std::string* text = text_member(*reply, "reply");
      const std::string* id = text_member(*reply, "conversation_id");
      events.send(chat_event::Done{text ? *text : std::string(), id ? *id : known_conversation});
      return;
    }
    if (status != nullptr && *status == "needs_confirm") {
      const std::string* progress = text_member(*reply, "progress");
      events.send(chat_event::NeedsConfirm{job_id, progress ? *progress : std::string("⚠️ 等待确认"),
                                           pending_tools(*reply), std::move(position)});
      return;
    }
    if (status != nullptr && *status == "pending") {
      follow_stream(*reply, position, events);
      if (++polls >= polling.limit) {
        events.send(chat_event::Failed{"对话超时"});
        return;
      }
      continue;
    }
    // A missing status or any other word: the job failed.
    const std::string* error = text_member(*reply, "error");
    events.send(chat_event::Failed{error ? *error : std::string("处理失败")});
    return;
  }
}

void chat_submit_worker(ChatSubmission submission, AgentClient client, std::shared_ptr<ChatEventChannel> events,
                        ChatPolling polling) {
  if (!agent_health(client)) {
    events->send(chat_event::Failed{cannot_connect_text()});
  } else if (auto started = api_start_chat(client, submission.message, submission.agent_id,
                                           submission.conversation_id, submission.plan_first, submission.api_id);
             !started) {
    events->send(chat_event::Failed{started.error().message});
  } else {
    poll_chat_job(started->job_id, started->conversation_id, {}, client, *events, polling);
  }
  events->close();
}

void chat_resume_worker(std::string job_id, StreamPosition position, AgentClient client,
                        std::shared_ptr<ChatEventChannel> events, ChatPolling polling) {
  poll_chat_job(job_id, {}, std::move(position), client, *events, polling);
  events->close();
}

bool start_chat_worker(std::function<void()> work) {
  try {
    base::run_detached(std::move(work));
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace zelt::panel
