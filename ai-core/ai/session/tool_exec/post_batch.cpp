#include "ai/session/tool_exec/post_batch.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "ai/attachments/attachments.hpp"
#include "ai/provider/model_capabilities.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/attachment_check.hpp"
#include "ai/session/history_sanitizer.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kPostBatchLog = "ai.tool";

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

void append_user(Session& session, std::string text) {
  session.mutable_history().push_back(chat::text_message("user", std::move(text)));
}

void add_ui_text(Session& session, std::string text) {
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, std::move(text)));
}

bool confirmation_pending(const Session& session) { return !session.pending_tool_calls.empty(); }

// The active profile's answer when it is configured, else the configured model name's.
bool model_can_see_images(const Session& session) {
  const auto& profiles = session.config.api_profiles;
  const auto it = std::ranges::find(profiles, session.config.active_api_id, &config::ApiProfile::id);
  if (it != profiles.end()) return provider::model_supports_vision(*it);
  return provider::is_vision_model(session.config.model);
}

}  // namespace

void flush_queued_injections(Session& session) {
  auto notes = std::exchange(session.pending_system_notes, {});
  for (auto& note : notes) {
    if (confirmation_pending(session)) {
      session.post_batch.deferred_user_texts.push_back(std::move(note));
    } else {
      append_user(session, std::move(note));
    }
  }
}

void inject_tool_screenshots(Session& session) {
  auto& state = session.post_batch;
  if (state.pending_screenshots.empty() || confirmation_pending(session)) return;
  auto shots = std::exchange(state.pending_screenshots, {});
  const bool can_see = model_can_see_images(session);
  std::vector<attachments::MessageAttachment> images;
  for (auto& shot : shots) {
    // A record that names no image is passed over without a word.
    if (file_kind_from_extension(shot.path) != FileKind::Image) continue;
    auto read = inspect_attachment_file({shot.path, std::move(shot.description)});
    if (!read) {
      log::warn(kPostBatchLog, fmt::format("工具截图视觉注入失败: {}", read.error()));
      continue;
    }
    images.push_back({std::move(read->attachment.path), std::move(read->file_name), attachments::AttachmentKind::Image});
  }
  if (images.empty()) return;
  std::string names;
  for (const auto& image : images) names += (names.empty() ? "" : ", ") + image.name;
  const std::string text = fmt::format("（工具截图已注入：{}。请根据图像继续；坐标原点为视口左上角。）", names);
  auto content = attachments::classify_attachment(text, images, can_see);
  if (!content) {
    log::warn(kPostBatchLog, fmt::format("工具截图入队失败: {}", content.error()));
    return;
  }
  chat::ChatMessage message = chat::text_message("user", "");
  message.content = std::move(*content);
  session.mutable_history().push_back(std::move(message));
}

bool must_defer_user_text(std::span<const chat::ChatMessage> messages, std::size_t pending_confirmations) {
  if (pending_confirmations > 0) return true;
  const auto last = std::find_if(messages.rbegin(), messages.rend(),
                                 [](const chat::ChatMessage& m) { return m.role == "assistant"; });
  if (last == messages.rend()) return false;
  if (!last->has_tool_calls()) return false;
  if (last == messages.rbegin()) return true;
  const auto answered = static_cast<std::size_t>(
      std::count_if(messages.rbegin(), last, [](const chat::ChatMessage& m) { return m.role == "tool"; }));
  return answered < last->tool_calls->size();
}

void inject_or_defer_user_text(Session& session, std::string_view text) {
  if (is_blank(text)) return;
  if (must_defer_user_text(session.history(), session.pending_tool_calls.size())) {
    session.post_batch.deferred_user_texts.emplace_back(text);
  } else {
    // Texts that waited go first, so that texts keep the order they came in.
    flush_deferred_injections(session);
    append_user(session, std::string(text));
  }
}

void flush_deferred_injections(Session& session) {
  auto& deferred = session.post_batch.deferred_user_texts;
  if (deferred.empty() || must_defer_user_text(session.history(), session.pending_tool_calls.size())) return;
  for (auto& text : std::exchange(deferred, {})) append_user(session, std::move(text));
}

void resume_after_permission_grant(Session& session) {
  auto& state = session.post_batch;
  if (session.tool_batch_depth > 0 || confirmation_pending(session) || state.pending_remote_message) return;
  if (state.permission_resume) {
    state.permission_resume = false;
    const std::string request = std::exchange(state.interrupted_request, {});
    if (!is_blank(request)) append_user(session, fmt::format("（权限已授予）请继续完成先前的请求：\n{}", request));
    add_ui_text(session, std::string(kPermissionResumedUiText));
  }
  if (auto topic = std::exchange(state.new_topic_request, std::nullopt)) {
    services_of(session).start_new_conversation(session, *topic);
    if (session.remote_binding || session.remote_runtime) publish_session_conversation(session);
    add_ui_text(session, fmt::format("✅ 已新建话题 `{}`", session.conversation_id));
  }
  if (std::exchange(state.task_context_reset, false)) reset_task_context(session);
}

void reset_task_context(Session& session) {
  auto& services = services_of(session);
  services.remove_board_tasks(session, session.conversation_id);
  session.execution_plan.reset();
  session.task_contract.reset();
  session.active_workflow_dag.reset();
  session.tool_round = 0;
  session.call_repetition = {};
  session.delegations.clear();
  keep_latest_exchange(session.mutable_history(), is_system_injected_text);
  session.post_batch.context_note = std::string(kTaskContextResetNote);
  add_ui_text(session, std::string(kTaskContextResetUiText));
  services.persist_conversation(session);
  if (session.post_batch.update_remote_observer) session.post_batch.update_remote_observer();
}

void run_post_batch_injections(Session& session) {
  flush_queued_injections(session);
  inject_tool_screenshots(session);
  flush_deferred_injections(session);
  resume_after_permission_grant(session);
}

}  // namespace zelt::session
