#include "ai/session/session_grants.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/permissions/grant_wording.hpp"
#include "ai/permissions/tool_disclosure.hpp"
#include "ai/permissions/tool_grants.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "ai/tool_catalog/registry/tool_offering_filters.hpp"
#include "ai/tool_catalog/registry/turn_context.hpp"
#include "ai/tool_catalog/registry/turn_grants.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"
#include "log/redaction.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kSessionGrantsLog = "ai.tool_grant";

void register_grant(std::string_view canonical, tools::GrantScope scope) {
  (void)tools::add_turn_tool_grant(tools::TurnToolGrant{std::string(canonical), false, scope});
}

}  // namespace

void grant_tool_for_turn(Session& session, std::string_view name) {
  const std::string_view canonical = tools::canonical_tool_name(name);
  session.tool_grants.turn.emplace(canonical);
  register_grant(canonical, tools::GrantScope::Turn);
}

bool session_grants_current(const Session& session) {
  return session.tool_grants.session_root == session.config.project_root;
}

void grant_tool_for_session(Session& session, std::string_view name) {
  auto& grants = session.tool_grants;
  if (!session_grants_current(session)) {
    grants.session.clear();
    grants.session_root = session.config.project_root;
  }
  const std::string_view canonical = tools::canonical_tool_name(name);
  grants.session.emplace(canonical);
  register_grant(canonical, tools::GrantScope::Session);
}

void begin_user_turn_grants(Session& session) {
  session.tool_grants.turn.clear();
  // The thread's list loses the turn-scope entries of the turn before.
  auto list = tools::install_turn_tool_grants({});
  std::erase_if(list, [](const tools::TurnToolGrant& g) { return g.scope == tools::GrantScope::Turn; });
  (void)tools::install_turn_tool_grants(list);
  if (!session_grants_current(session)) {
    session.tool_grants.session.clear();
    session.tool_grants.session_root = session.config.project_root;
  }
}

std::optional<tools::GrantScope> parse_grant_scope_text(std::string_view text) {
  const std::string word = base::ascii_lower(base::trim_unicode_space(text));
  if (word == "turn" || word == "once") return tools::GrantScope::Turn;
  if (word == "session") return tools::GrantScope::Session;
  if (word == "long" || word == "always" || word == "persistent") return tools::GrantScope::Always;
  return std::nullopt;
}

void set_grant_request_choice(Session& session, std::string_view tool, std::string_view scope_text,
                              bool skip_confirm) {
  const auto it = session.tool_grants.requests.find(tools::canonical_tool_name(tool));
  if (it == session.tool_grants.requests.end()) return;
  it->second.skip_confirm = skip_confirm;
  if (const auto scope = parse_grant_scope_text(scope_text)) it->second.scope = *scope;
}

bool is_tool_access_request(std::string_view canonical_name, const nlohmann::json& canonical_arguments) {
  if (canonical_name != "request_access" || !canonical_arguments.is_object()) return false;
  const auto action = canonical_arguments.find("action");
  return action != canonical_arguments.end() && action->is_string() && action->get_ref<const std::string&>() == "tool";
}

std::optional<std::string> handle_request_access(const Session& session, const nlohmann::json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto name = arguments.find("tool_name");
  if (name == arguments.end() || !name->is_string()) return std::nullopt;
  const std::string canonical(tools::canonical_tool_name(name->get_ref<const std::string&>()));
  if (!tools::lookup_tool_def(canonical)) return std::nullopt;
  if (tools::tool_override_is_deny(session.config.permissions, canonical)) return std::nullopt;
  const auto reason = arguments.find("reason");
  if (reason == arguments.end() || !reason->is_string() || base::is_unicode_blank(reason->get_ref<const std::string&>()))
    return std::nullopt;
  if (tools::find_turn_tool_grant(canonical)) return std::nullopt;
  // A tool the session's agent is offered already needs no grant.
  if (tool_usable_without_grant(session, canonical)) return std::nullopt;
  return canonical;
}

bool tool_usable_without_grant(const Session& session, std::string_view canonical_tool) {
  const auto& turn = tools::current_turn_context();
  const permissions::DisclosureFacts facts{.tier = session.config.max_tier,
                                           .permissions = session.config.permissions,
                                           .agent_limits = session.config.task.agent_capabilities,
                                           .read_only_turn = turn && turn->read_only};
  return permissions::is_tool_disclosed(facts, session.agent_id, canonical_tool);
}

Result<void> open_tool_for_grant(Session& session, std::string_view canonical, const GrantRequest& request, bool skip) {
  switch (request.scope) {
    case tools::GrantScope::Turn:
      grant_tool_for_turn(session, canonical);
      break;
    case tools::GrantScope::Session:
      grant_tool_for_session(session, canonical);
      if (skip) services_of(session).trust_tool_in_session(session, canonical);
      break;
    case tools::GrantScope::Always: {
      auto stored = permissions::create_tool_grant(canonical, skip, permissions::GrantSource::Card,
                                                   request.note, std::nullopt);
      if (!stored) return std::unexpected(stored.error());
      (void)tools::add_turn_tool_grant(tools::TurnToolGrant{std::string(canonical), skip, tools::GrantScope::Always});
      break;
    }
  }
  return {};
}

Result<std::optional<tools::GrantScope>> answer_grant_request(Session& session, std::string_view tool, bool approved) {
  const std::string canonical(tools::canonical_tool_name(tool));
  const auto found = session.tool_grants.requests.find(canonical);
  if (found == session.tool_grants.requests.end()) return std::optional<tools::GrantScope>();
  const GrantRequest request = std::move(found->second);
  session.tool_grants.requests.erase(found);
  if (!approved) {
    log::info(kSessionGrantsLog, fmt::format("grant request for `{}` declined", canonical));
    return std::optional<tools::GrantScope>();
  }
  const bool skip = request.skip_confirm && permissions::is_plain_read_tool(canonical);
  if (auto opened = open_tool_for_grant(session, canonical, request, skip); !opened) {
    log::warn(kSessionGrantsLog, fmt::format("persistent grant for `{}` failed: {}", canonical, opened.error().message));
    return std::unexpected(opened.error());
  }
  log::info(kSessionGrantsLog, fmt::format("grant request for `{}` approved (scope {}, skip_confirm={})", canonical,
                                    record::word(request.scope), skip));
  push_session_notice(session, grant_notice(request.scope, session.in_english(), canonical));
  return std::optional<tools::GrantScope>(request.scope);
}

namespace {

// A text kept with a request: trimmed, redacted, its first 200 characters.
std::string request_text(std::string_view text) {
  const std::string redacted = log::redact_json_or_text(base::trim_unicode_space(text));
  return std::string(base::prefix_chars(redacted, 200));
}

}  // namespace

void record_access_request(Session& session, std::string_view call_id, const nlohmann::json& arguments) {
  const auto tool = handle_request_access(session, arguments);
  if (!tool) return;
  GrantRequest request;
  request.call_id = std::string(call_id);
  request.note = request_text(arguments["reason"].get_ref<const std::string&>());
  request.turn_text = request_text(session.current_user_text.value_or(std::string()));
  session.tool_grants.requests[*tool] = std::move(request);
}

void apply_wording_grants(Session& session, std::string_view text, bool user_authored, bool remote) {
  if (!user_authored || remote || session.scheduled_context || base::is_unicode_blank(text)) return;
  std::vector<std::string> announced;
  for (const auto& requested : permissions::parse_persistent_grant_request(text)) {
    const std::string canonical(tools::canonical_tool_name(requested.tool));
    if (!tools::lookup_tool_def(canonical)) continue;
    if (tools::tool_override_is_deny(session.config.permissions, canonical)) {
      log::warn(kSessionGrantsLog, fmt::format("user named `{}` but it is globally denied; grant skipped", requested.tool));
      continue;
    }
    if (requested.scope == tools::GrantScope::Always)
      log::info(kSessionGrantsLog, fmt::format("long-term wording for `{}` opens it for this turn only", canonical));
    const bool fresh = !session.tool_grants.turn.contains(canonical);
    grant_tool_for_turn(session, canonical);
    if (fresh) announced.push_back(canonical);
  }
  for (const auto& tool : announced)
    push_session_notice(session, grant_notice(tools::GrantScope::Turn, session.in_english(), tool));
}

std::string grant_notice(tools::GrantScope scope, bool english, std::string_view tool) {
  switch (scope) {
    case tools::GrantScope::Turn:
      return english ? fmt::format("✅ Tool `{}` is available for this turn (explicit user instruction); "
                                   "confirmation policy is unchanged.", tool)
                     : fmt::format("✅ 已按你的显式指令开放工具 `{}`（本回合）；确认策略不变。", tool);
    case tools::GrantScope::Session:
      return english ? fmt::format("✅ Tool `{}` is available for this session (current project); it expires on "
                                   "restart or project switch.", tool)
                     : fmt::format("✅ 已在本会话（当前项目）开放工具 `{}`；重启或切换项目后失效。", tool);
    case tools::GrantScope::Always:
      return english ? fmt::format("✅ Tool `{}` is now available long-term (all agents, including future ones; all "
                                   "projects). High-risk tools still ask for confirmation; revoke in Settings → Tool "
                                   "grants.", tool)
                     : fmt::format("✅ 已长期开放工具 `{}`（所有 Agent，含以后新建；所有项目）。高风险工具执行前仍会确认；"
                                   "可在 设置 → 工具授权 撤销。", tool);
  }
  return {};
}

void push_session_notice(Session& session, std::string text) {
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, std::move(text)));
}

}  // namespace zelt::session
