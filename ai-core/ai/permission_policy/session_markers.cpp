#include "ai/permission_policy/session_markers.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "ai/agents/agent_resolution.hpp"
#include "ai/permissions/permission_category.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/marker_helpers.hpp"
#include "ai/session/project_root_switch.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/topics.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::permission_policy {

namespace {

using session::Session;

// One trimmed value: the whole rest.
std::string single_value(std::string_view payload) { return std::string(base::trim_unicode_space(payload)); }

bool tool_work_unfinished(const Session& session) {
  return session.tool_batch_depth > 0 || !session.pending_tool_calls.empty() || session.stashed_batch.assistant;
}

std::string switch_agent(Session& session, const std::string& id) {
  const auto& hidden = session.config.hidden_builtin_agent_ids;
  if (std::ranges::find(hidden, id) != hidden.end()) return fmt::format("Agent `{}` 已被隐藏", id);
  const auto profile = agents::resolve_agent_profile(id, session.config.custom_agents, session.config.prompt_language);
  if (!profile) return fmt::format("未找到 Agent `{}`，请先调用 list_agents", id);
  if (profile->id != session.agent_id) session::set_session_agent(session, profile->id);
  return fmt::format("✅ 已切换为 Agent: {} ({})", profile->name, profile->id);
}

std::string new_topic(Session& session, const std::string& title) {
  if (tool_work_unfinished(session)) {
    session.post_batch.new_topic_request = title;
    return "✅ 当前工具批次完成后将新建话题";
  }
  auto& services = session::services_of(session);
  services.start_new_conversation(session, title.empty() ? std::nullopt : std::optional<std::string>(title));
  if (session.remote_runtime)
    session::set_active_conversation(*session.remote_runtime, session.agent_id, session.conversation_id);
  return fmt::format("✅ 已新建话题 `{}`", session.conversation_id);
}

std::string switch_topic(Session& session, std::string_view payload) {
  const auto lines = session::marker_payload_lines(payload, 2);
  const std::string& id = lines[0];
  const std::string keyword = base::to_unicode_lower(lines[1]);
  const auto& index = session.conversations;
  std::optional<std::string> chosen;
  if (!id.empty() && std::ranges::any_of(index, [&](const auto& meta) { return meta.id == id; })) {
    chosen = id;
  } else if (!keyword.empty()) {
    if (const auto* best = session::find_topic_by_keyword(index, session.conversation_id, keyword)) chosen = best->id;
  }
  if (!chosen)
    return fmt::format("❌ 未找到话题（id={}，关键词={}）。可用 search_conversations 检索历史对话确认 id", id, keyword);
  const auto entry = std::ranges::find_if(index, [&](const auto& meta) { return meta.id == *chosen; });
  const std::string title = entry != index.end() ? entry->title : *chosen;
  if (auto switched = session::services_of(session).switch_conversation(session, *chosen); !switched)
    return fmt::format("❌ {}", switched.error().message);
  return fmt::format("✅ 已切换到话题「{}」", title);
}

}  // namespace

std::string enable_permission(Session& session, std::string_view payload) {
  const auto lines = session::marker_payload_lines(payload, 2);
  const std::string& policy = lines[0];
  const bool persist = session::flag_not_false(lines[1]);
  const std::string name = permissions::normalize_permission_category(policy).value_or(policy);
  if (!permissions::is_known_permission_category(name)) return fmt::format("❌ 未知安全策略: `{}`", policy);
  if (permissions::permission_set_has(session.config.permissions, name, &session.permission_grants))
    return fmt::format("✅ 策略 `{}` 已处于授权状态。{}", name, permissions::permission_grant_hint(name));
  if (persist) {
    if (auto enabled = permissions::enable_permission_category(session.config.permissions, name); !enabled)
      return fmt::format("❌ {}", enabled.error().message);
    // The category is enabled in the global file as it is now; the session's view is not stored.
    auto saved = session::services_of(session).update_config([&](config::AiConfig& stored) {
      return permissions::enable_permission_category(stored.permissions, name);
    });
    if (!saved)
      log::warn("ai.config", fmt::format("保存权限策略失败: {}", saved.error().message));
  }
  session.permission_grants.insert(name);
  log::warn("ai.permissions", fmt::format("[#120诊断] 授予 {}｜conv={}｜orch={}｜session_grants={}", name,
                                          session.conversation_id, fmt::ptr(&session), session.permission_grants.size()));
  // The next request builds its system prompt anew, with the new permission.
  session.context_state.cache_key.reset();
  session.context_state.cache_block.clear();
  session.last_system_prompt.clear();
  session.context_state.runtime_context_tokens = 0;
  session.post_batch.permission_resume = true;
  return fmt::format("✅ {}权限: {}（{}）。{}", persist ? "已持久开启" : "本会话已临时开启", name,
                     permissions::permission_category_label(name).value_or(name), permissions::permission_grant_hint(name));
}

std::string authorize_directory(Session& session, std::string_view payload) {
  const auto lines = session::marker_payload_lines(payload, 2);
  const std::string& path = lines[0];
  const bool set_active = session::flag_not_false(lines[1]);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_directory(path, ec)) return fmt::format("❌ 目录不存在或无效: `{}`", path);
  session::authorize_root_and_save(session, session.config, path);
  session.post_batch.permission_resume = true;
  if (set_active) {
    session::switch_project_root(session, path);
    return fmt::format("✅ 已授权目录 `{}` 并设为活动项目根", path);
  }
  return fmt::format("✅ 已授权目录 `{}`", path);
}

std::optional<session::MarkerAnswer> apply_tool_result_marker(Session& session, std::string_view text,
                                                              std::string_view tool) {
  // Only a session-control tool's own answer is a request; any other text that starts with a
  // marker (a file, a page, a command's output) reaches the model unchanged.
  if (!tools::is_session_control_tool(tools::normalize_legacy_tool_name(tool))) return std::nullopt;
  auto& services = session::services_of(session);
  const auto after = [&](std::string_view marker) -> std::optional<std::string_view> {
    if (!text.starts_with(marker)) return std::nullopt;
    return text.substr(marker.size());
  };
  std::optional<std::string> result;
  if (auto p = after("__SWITCH_AGENT__\n")) {
    result = switch_agent(session, single_value(*p));
  } else if (text == "__LIST_SKILLS__" || text == "__RELOAD_SKILLS__") {
    result = services.apply_skill_marker(session, text, "");
  } else if (auto p = after("__SWITCH_API__\n")) {
    const auto lines = session::marker_payload_lines(*p, 2);
    result = services.switch_session_api(session, lines[0], session::flag_not_false(lines[1]));
  } else if (auto p = after("__NEW_TOPIC__\n")) {
    result = new_topic(session, single_value(*p));
  } else if (auto p = after("__SWITCH_TOPIC__\n")) {
    result = switch_topic(session, *p);
  } else if (auto p = after("__AUTHORIZE_DIR__\n")) {
    result = authorize_directory(session, *p);
  } else if (auto p = after("__GRANT_SECURITY__\n")) {
    result = enable_permission(session, *p);
  } else {
    for (std::string_view marker : {"__LOAD_SKILL__\n", "__UNLOAD_SKILL__\n", "__INSTALL_SKILL__\n",
                                    "__UNINSTALL_SKILL__\n"}) {
      if (auto p = after(marker)) {
        result = services.apply_skill_marker(session, marker, *p);
        break;
      }
    }
  }
  if (!result) return std::nullopt;
  return session::MarkerAnswer{*result, *result};
}

void install_session_control_markers() { session::install_session_control_marker_handler(apply_tool_result_marker); }

}  // namespace zelt::permission_policy
