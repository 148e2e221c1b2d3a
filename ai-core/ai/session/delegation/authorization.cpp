#include "ai/session/delegation/authorization.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/chat/ui_message.hpp"
#include "ai/session/delegation/delegation_services.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_binding.hpp"
#include "ai/session/steering_phrases.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "log/log.hpp"

namespace zelt::delegation {

namespace {

constexpr std::string_view kAuthorizationLog = "ai.delegation.auth";
constexpr std::string_view kRequestHead = "📣 需要你的授权才能委派给子 Agent。\n";
constexpr std::string_view kRequestTail =
    "· 允许：回复「允许委派」/ `/delegate allow`，或直接说「让 developer 去做」\n"
    "· 拒绝：回复「独立执行」/「禁止委派」或 `/delegate deny`\n"
    "拒绝后将由当前 Agent 独立完成；换项目或你再次允许后才会再询问。";

const std::optional<std::string>& current_root(const session::Session& session) { return session.config.project_root; }

// The lower-case ids and display names of the built-in agents in the session's language and of
// the configured ones, sorted, each once.
std::vector<std::string> known_agent_names(const session::Session& session) {
  std::vector<std::string> names;
  auto add = [&](const config::AgentProfile& profile) {
    for (const std::string* text : {&profile.id, &profile.name})
      if (!base::trim_unicode_space(*text).empty()) names.push_back(base::unicode_lower(*text));
  };
  for (const auto& profile : agents::builtin_agent_profile(session.config.prompt_language)) add(profile);
  for (const auto& profile : session.config.custom_agents) add(profile);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace

std::string_view delegation_auth_log_name(DelegationAuthState state) {
  switch (state) {
    case DelegationAuthState::Unset: return "unset";
    case DelegationAuthState::Pending: return "pending";
    case DelegationAuthState::Allowed: return "allowed";
    case DelegationAuthState::Denied: return "denied";
  }
  return "unset";
}

std::string delegation_request_text(std::string_view reason) {
  if (base::trim_unicode_space(reason).empty()) return fmt::format("{}{}", kRequestHead, kRequestTail);
  return fmt::format("{}建议原因：{}\n{}", kRequestHead, reason, kRequestTail);
}

void reset_delegation_auth_on_project_change(session::Session& session) {
  if (session.delegation_auth.project_root == current_root(session)) return;
  if (session.delegation_auth.state != DelegationAuthState::Unset)
    log::info(kAuthorizationLog, fmt::format("换项目 → unset（was {}）", delegation_auth_log_name(session.delegation_auth.state)));
  session.delegation_auth.state = DelegationAuthState::Unset;
  session.delegation_auth.project_root = current_root(session);
}

void set_delegation_auth(session::Session& session, DelegationAuthState state, std::string_view reason) {
  reset_delegation_auth_on_project_change(session);
  const DelegationAuthState old = session.delegation_auth.state;
  session.delegation_auth.state = state;
  session.delegation_auth.project_root = current_root(session);
  log::info(kAuthorizationLog, fmt::format("{} → {} ({})", delegation_auth_log_name(old), delegation_auth_log_name(state), reason));
}

std::string allow_delegation(session::Session& session, std::string_view reason) {
  set_delegation_auth(session, DelegationAuthState::Allowed, reason);
  return std::string(kDelegationAllowedReply);
}

std::string deny_delegation(session::Session& session, std::string_view reason) {
  set_delegation_auth(session, DelegationAuthState::Denied, reason);
  return std::string(kDelegationDeniedReply);
}

std::string request_delegation_authorization(session::Session& session, std::string_view reason) {
  reset_delegation_auth_on_project_change(session);
  switch (session.delegation_auth.state) {
    case DelegationAuthState::Pending: return std::string(kDelegationPendingReply);
    case DelegationAuthState::Allowed: return std::string(kDelegationGrantedReply);
    case DelegationAuthState::Denied:
      log::info(kAuthorizationLog, "propose blocked (denied)");
      return std::string(kDelegationRefusedReply);
    case DelegationAuthState::Unset: break;
  }
  set_delegation_auth(session, DelegationAuthState::Pending, "propose");
  const std::string request = delegation_request_text(reason);
  chat::UiMessage message;
  message.msg_id = base::uuid_v4();
  message.role = chat::UiRole::System;
  message.text = request;
  session.mutable_ui_messages().push_back(std::move(message));
  session::send_to_remote_sink(session.remote_sink, request, session::kAuthorizationRequestLabel);
  return fmt::format("已向用户请求委派授权（pending）。请等待用户答复；获准前不要再调用 delegate。\n{}", request);
}

std::optional<std::string> handle_delegation_auth_reply(session::Session& session, std::string_view message) {
  switch (session::classify_delegation_reply(message)) {
    case session::DelegationReply::Allow: return allow_delegation(session, "short_cmd");
    case session::DelegationReply::Deny: return deny_delegation(session, "short_cmd");
    case session::DelegationReply::NoDecision: break;
  }
  if (delegation_allowed(session)) return std::nullopt;
  if (delegation_services(session).detect_explicit_delegation_request(message, known_agent_names(session))) {
    set_delegation_auth(session, DelegationAuthState::Allowed, "explicit_request");
    log::info(kAuthorizationLog, "explicit user delegation request -> allowed");
  }
  return std::nullopt;
}

bool delegation_allowed(const session::Session& session) {
  return delegation_allowed_for_root(session.delegation_auth, current_root(session));
}

}  // namespace zelt::delegation
