#include "ai/remote/web_confirm.hpp"

#include <chrono>

#include <fmt/format.h>

#include "ai/inbox/inbox_owner_lock.hpp"
#include "ai/remote/confirm.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/busy_message.hpp"
#include "ai/session/conversation_switch.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/session/steering_phrases.hpp"
#include "base/utf8.hpp"

namespace zelt::remote {

namespace {

constexpr std::chrono::milliseconds kReplySlice{250};

std::string by(bool english, std::string_view en, std::string_view zh) { return std::string(english ? en : zh); }

// Hands `text` to the running turn through the session's steering intake, which files it in the
// durable inbox when this process owns it, else in the steering queue while steering is on.
void merge_into_running_turn(session::Session& session, const std::string& text) {
  if (text.empty()) return;
  if (inbox::durable_inbox_installed() || session.config.task.steering_enabled)
    session::services_of(session).enqueue_steering(session, text);
}

// The reply to one message while no confirmation waits.
std::string handle_busy_text(session::Session& session, const std::string& t) {
  const bool english = session.config.prompt_language == config::PromptLanguage::En;
  auto& services = session::services_of(session);
  const std::string p = truncate_for_notice(t);
  const bool stop = session::is_stop_request(t);
  const std::string w = stop ? session::parse_steer_command(t) : t;
  if (w.starts_with("/steer") || w.starts_with("/纠偏")) {
    services.enqueue_steering(session, w);
    return fmt::format(fmt::runtime(by(english, "↪ Steering recorded: {}", "↪ 已记录纠偏：{}")), truncate_for_notice(w));
  }
  // The interrupt cues this build has: a stop request or an emphatic message.
  const bool signal = stop || session::is_emphatic_message(t);
  enum class Way { Merge, Record, Interrupt } way = Way::Merge;
  if (signal) {
    if (stop && w.empty())
      way = Way::Interrupt;
    else if (session.config.task.steering_enabled || stop)
      way = Way::Record;
  }
  switch (way) {
    case Way::Merge:
      merge_into_running_turn(session, t);
      return fmt::format(fmt::runtime(by(english, "↪ Merged into the running turn (injected before the next tool round): {}",
                                         "↪ 已并入当前回合（下一轮工具循环前注入）：{}")),
                         p);
    case Way::Record:
      services.enqueue_steering(session, w);
      return fmt::format(fmt::runtime(by(english, "↪ Steering recorded ({}): {}", "↪ 已记录纠偏（{}）：{}")),
                         by(english, "task in progress", "任务进行中"), p);
    case Way::Interrupt:
      services.enqueue_steering(session, by(english,
                                            "The user interrupted the pending tool batch; adjust your next steps "
                                            "accordingly.",
                                            "用户已中断当前待确认工具批次，请根据上下文调整后续步骤。"));
      return by(english, "↪ Interrupted the pending tool batch", "↪ 已中断当前待确认工具批次");
  }
  return {};
}

}  // namespace

void set_source_web_job_progress(std::string_view source, std::optional<std::string_view> text) {
  if (!source.starts_with("web:")) return;
  if (auto job = active_web_job_id(source)) set_web_job_progress(*job, text.value_or(std::string_view()));
}

bool mark_job_awaiting_confirm(std::string_view job_id, std::span<const session::PendingToolCall> calls, bool english) {
  if (!find_web_job(job_id)) return false;
  std::vector<PendingWebTool> tools;
  std::size_t delegated = 0;
  for (const auto& call : calls) {
    tools.push_back({call.tool_name, call.summary});
    delegated += call.origin.has_value();
  }
  web_job_await_confirmation(job_id, std::move(tools));
  set_web_job_progress(job_id, delegated > 0 ? fmt::format(fmt::runtime(by(english,
                                                                           "⚠️ Waiting for tool confirmation ({} from "
                                                                           "sub-agent)…",
                                                                           "⚠️ 等待你确认工具执行（其中 {} 项来自子 Agent）…")),
                                                           delegated)
                                             : by(english, "⚠️ Waiting for your tool confirmation…", "⚠️ 等待你确认工具执行…"));
  return true;
}

bool drain_web_busy_messages(session::RemoteRuntime& runtime, session::Session& session, std::string_view source,
                             bool confirm_wait) {
  bool abort = false;
  for (const std::string& message : take_busy_web_messages(source)) {
    const std::string t(base::trim_unicode_space(message));
    if (t.empty()) continue;
    std::string reply;
    if (confirm_wait || !session.pending_tool_calls.empty()) {
      const auto answer = session::handle_message_during_confirm(session, t, false);
      using Kind = session::DuringConfirmAnswer::Kind;
      if (answer.kind == Kind::Cancelled) {
        (void)session::deliver_reply(runtime.phases, source, "6");
        abort = true;
      } else if (answer.kind == Kind::ConfirmReply) {
        // A typed answer to the waiting calls: the wait receives it.
        (void)session::deliver_reply(runtime.phases, source, t);
      }
      reply = answer.text;
    } else {
      reply = handle_busy_text(session, t);
    }
    if (!reply.empty()) {
      set_source_web_job_progress(source, reply);
      session::persist_conversation(session);
    }
  }
  return abort;
}

std::optional<std::string> wait_remote_reply(session::RemoteRuntime& runtime, session::Session& session,
                                             std::string_view source, const session::ReplyChannel& receiver,
                                             std::uint64_t timeout_secs) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      timeout_secs > 0 ? std::optional(Clock::now() + std::chrono::seconds(timeout_secs)) : std::nullopt;
  std::optional<std::string> answer;
  while (receiver) {
    auto slice = std::chrono::duration_cast<Clock::duration>(kReplySlice);
    if (deadline) {
      const auto left = *deadline - Clock::now();
      if (left <= Clock::duration::zero()) break;
      slice = std::min(slice, left);
    }
    auto got = receiver->receive_for(slice);
    if (got) {
      answer = std::move(*got);
      break;
    }
    if (got.error() == base::ReceiveError::Closed) break;
    // An abort typed meanwhile was delivered as "6" by the drain: the next slice receives it.
    (void)drain_web_busy_messages(runtime, session, source, true);
  }
  if (auto channel = session::take_channel(runtime.phases, source)) channel->close();
  return answer;
}

}  // namespace zelt::remote
