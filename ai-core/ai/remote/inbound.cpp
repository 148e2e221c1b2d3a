#include "ai/remote/inbound.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/config/config_queries.hpp"
#include "ai/permissions/channel_origin.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/remote/busy_queue.hpp"
#include "ai/remote/confirm.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/pooled_turn.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/session/confirm_prompt.hpp"
#include "ai/session/remote_lookups.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/slash/plan_review.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/slash_command.hpp"
#include "ai/slash/slash_entry.hpp"
#include "ai/tasks/task_events.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"
#include "task-governor/scheduler_wake.hpp"

namespace zelt::remote {

namespace {

std::string catalogue_text(std::string_view id) {
  return i18n::translate(i18n::current_locale(), id).value_or(std::string(id));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool asks_for_command_list(std::string_view t) {
  if (slash::is_start_command(t)) return true;
  const auto command = slash::parse_slash_command(t);
  return command && (std::holds_alternative<slash::cmd::Help>(*command) ||
                     std::holds_alternative<slash::cmd::Start>(*command));
}

// The gate, the team rooms' commands and the undo command, the steps both entries take first.
std::optional<std::string> gate_steps(const config::AiConfig& config, std::string_view source, std::string_view t) {
  if (auto refused = check_sender_pairing(config, source)) return refused;
  if (auto team = handle_team_im_command(config, source, t)) return team;
  return handle_undo_correction(source, t);
}

struct TeamImSlot {
  std::mutex mu;
  TeamImCommandHandler handler;  // guarded by mu
};

TeamImSlot& team_im_slot() {
  static TeamImSlot slot;
  return slot;
}

std::optional<bool> watchdog_word(std::string_view t) {
  const std::string word = ascii_lower(t);
  for (const std::string_view keep : {"1", "continue", "继续", "继续等待"})
    if (word == keep) return false;
  for (const std::string_view stop : {"2", "stop", "abort", "中止", "停止"})
    if (word == stop) return true;
  return std::nullopt;
}

constexpr std::string_view kPlanReceived = "✅ 已收到计划指令，正在处理…";

}  // namespace

namespace {

// The attachments the adapter stored, as the turn's message carries them; one that names no
// stored file (a name only) stays out.
std::vector<attachments::MessageAttachment> stored_attachments(std::span<const InboundAttachment> given) {
  std::vector<attachments::MessageAttachment> files;
  for (const InboundAttachment& attachment : given) {
    std::error_code error;
    const std::filesystem::path path(attachment.name);
    if (!std::filesystem::is_regular_file(path, error)) continue;
    files.push_back({path, path.filename().string(),
                     attachment.kind == InboundAttachment::Kind::Image ? attachments::AttachmentKind::Image
                                                                       : attachments::AttachmentKind::File});
  }
  return files;
}

// Input for a running turn that waits for the user (no reply), or a plan phrase for it.
std::optional<std::string> answer_running_turn(session::RemoteRuntime& runtime, const session::CommandSender& turn,
                                               std::string_view source, const std::string& t) {
  if (remote_awaiting_user_input(runtime, source)) {
    (void)turn.send(session::PendingUserInput{t});
    return std::string();
  }
  if (const auto plan = slash::is_plan_approval_phrase(t)) {
    (void)turn.send(session::PlanAction{*plan == slash::PlanAction::Approve});
    return std::string(kPlanReceived);
  }
  return std::nullopt;
}

}  // namespace

void install_team_im_command_handler(TeamImCommandHandler handler) {
  std::lock_guard lock(team_im_slot().mu);
  team_im_slot().handler = std::move(handler);
}

std::optional<std::string> handle_team_im_command(const config::AiConfig& config, std::string_view source,
                                                  std::string_view text) {
  TeamImCommandHandler handler;
  {
    std::lock_guard lock(team_im_slot().mu);
    handler = team_im_slot().handler;
  }
  if (handler) return handler(config, source, text);
  const std::string_view t = base::trim_unicode_space(text);
  const std::string_view word = t.substr(0, t.find_first_of(" \t\n"));
  if (word == "/room" || word == "/pending" || word == "/approve") return std::string(kTeamRoomsUnavailable);
  return std::nullopt;
}

std::optional<std::string> vision_capability_notice(const config::AiConfig& config,
                                                    std::span<const InboundAttachment> attachments) {
  const bool picture = std::any_of(attachments.begin(), attachments.end(), [](const InboundAttachment& attachment) {
    return attachment.kind == InboundAttachment::Kind::Image;
  });
  if (!picture || provider::config_model_supports_vision(config)) return std::nullopt;
  const config::ApiProfile* profile = config::active_api_profile(config);
  const std::string& model = profile && !profile->model.empty() ? profile->model : config.model;
  return fmt::format("⚠️ 当前模型（{}）不支持图像理解：已记录图片文件名，但不会分析画面内容。请切换到支持视觉的模型"
                     "（如 gpt-4o、claude-3+、gemini）后重新发送图片。",
                     model);
}

std::string prepend_vision_notice(const std::optional<std::string>& notice, std::string reply) {
  if (!notice || notice->empty()) return reply;
  return fmt::format("{}\n\n{}", *notice, reply);
}

bool remote_awaiting_user_input(session::RemoteRuntime& runtime, std::string_view source) {
  const bool marked = session::has_channel(runtime.phases, source) || session::has_pending_latch(runtime.phases, source) ||
                      session::remote_turn_awaits_user(runtime, source);
  return session::sync_awaiting_phase(runtime.phases, source, marked);
}

std::string inbound_display_text(std::string_view text, std::span<const InboundAttachment> attachments) {
  const std::string_view t = base::trim_unicode_space(text);
  if (!t.empty()) return std::string(t);
  if (attachments.empty()) return {};
  for (const auto& attachment : attachments)
    if (attachment.kind == InboundAttachment::Kind::Image) return "（用户发送了图片）";
  return "（用户发送了附件）";
}

std::string handle_remote_inbound(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                  const config::AiConfig& config, std::string_view source, std::string_view text,
                                  std::span<const InboundAttachment> attachments,
                                  std::optional<std::string_view> message_key) {
  // The message's source is this thread's origin until the reply is made, whichever way.
  const permissions::TurnOriginGuard origin(source);
  const std::string t(base::trim_unicode_space(text));
  if (asks_for_command_list(t)) {
    const std::string list = slash::current_slash_help_text();
    if (auto gate = check_sender_pairing(config, source)) return fmt::format("{}\n\n———\n\n{}", list, *gate);
    return list;
  }
  if (auto early = gate_steps(config, source, t)) return *early;

  const auto now = std::chrono::steady_clock::now();
  bool busy = session::clear_stuck_remote_busy(*runtime, source, now);
  if (busy && session::preempt_stalled_remote_turn(*runtime, source, now)) busy = false;
  if (busy) busy = session::clear_stuck_remote_busy(*runtime, source, now);
  if (busy) {
    if (auto turn = session::find_remote_turn(*runtime, source)) {
      if (auto prompt = pending_watchdog_prompt(*runtime, source)) {
        if (const auto abort = watchdog_word(t)) {
          (void)turn->send(session::WatchdogChoice{prompt->request_id, static_cast<std::uint8_t>(*abort ? 1 : 0)});
          return catalogue_text(*abort ? "common-core-watchdog-abort-chosen" : "common-core-watchdog-continue-chosen");
        }
      }
      if (is_abort_command(t)) {
        (void)turn->send(session::Cancel{});
        if (session::remote_turn_awaits_user(*runtime, source)) (void)turn->send(session::Cancel{});
        return catalogue_text("common-core-remote-abort-requested");
      }
      if (auto answered = answer_running_turn(*runtime, *turn, source, t)) return *answered;
    }
    if (!(remote_awaiting_user_input(*runtime, source) && session::looks_like_confirm_reply(t))) {
      if (asks_for_command_list(t)) return slash::current_slash_help_text();
      return enqueue_busy_message(*runtime, source, t, message_key);
    }
  }
  // The idle path. The pending slash-menu pick is the pool's (handle_pool_command); the hand-over
  // to the pool worker is not in this build, so the idle path answers here.
  if (auto reply = answer_remote_command(t)) return *reply;
  return handle_remote_inbound_text(runtime, config, source, text, attachments, message_key);
}

std::string handle_remote_inbound_text(const std::shared_ptr<session::RemoteRuntime>& runtime,
                                       const config::AiConfig& config, std::string_view source, std::string_view text,
                                       std::span<const InboundAttachment> attachments,
                                       std::optional<std::string_view> message_key) {
  const permissions::TurnOriginGuard origin(source);
  const std::string t(base::trim_unicode_space(text));
  const std::string display = inbound_display_text(text, attachments);
  if (display.empty()) return "（空消息）";
  if (auto early = gate_steps(config, source, t)) return *early;

  if (auto turn = session::find_remote_turn(*runtime, source))
    if (auto answered = answer_running_turn(*runtime, *turn, source, t)) return *answered;
  if (session::has_channel(runtime->phases, source)) {
    if (pool_has_pending_confirm(runtime, source, config)) {
      if (session::looks_like_confirm_reply(t)) {
        (void)session::deliver_reply(runtime->phases, source, t);
        return {};
      }
      return answer_pool_confirm(runtime, source, config, t);
    }
    session::clear_channel(runtime->phases, source, "stale_confirm_channel");
  }
  if (session::has_pending_latch(runtime->phases, source)) {
    // Answering a latch needs the team rooms' resolver, which is not in this build: the latch is
    // treated as stale.
    session::clear_channel(runtime->phases, source, "stale_pending_latch");
  }
  if (session::clear_stuck_remote_busy(*runtime, source)) {
    if (asks_for_command_list(display)) return slash::current_slash_help_text();
    return enqueue_busy_message(*runtime, source, display, message_key);
  }
  if (auto reply = answer_remote_command(display)) return *reply;
  if (auto reply = handle_pool_command(runtime, source, config, display)) return *reply;

  const std::optional<std::string> vision = vision_capability_notice(config, attachments);
  // Tasks that a remote message triggers wake for it.
  tasks::notify_task_event(tasks::task_trigger::RemoteMessage{});
  governor::wake_scheduler();
  return prepend_vision_notice(vision, run_source_turn(runtime, config, source, display, t, message_key,
                                                       stored_attachments(attachments)));
}

InboxFollowUpServices inbound_follow_up_services() {
  InboxFollowUpServices services;
  services.handle_inbound = [](const config::AiConfig& config, std::string_view source, std::string_view text) {
    return handle_remote_inbound(session::remote_runtime(), config, source, text, {}, std::nullopt);
  };
  services.send_to_chat = [](std::string_view source, std::string_view reply) {
    send_to_remote_chat(*session::remote_runtime(), source, reply);
  };
  return services;
}

}  // namespace zelt::remote
