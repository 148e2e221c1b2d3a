#include "ai/session/access_cooldown.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/permissions/permission_category.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

std::optional<std::string> string_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::optional<std::string> access_key(std::string_view tool, const nlohmann::json& args) {
  if (tool == "request_directory_access") {
    auto path = string_arg(args, "path");
    if (!path) return std::nullopt;
    const std::string_view trimmed = base::trim_unicode_space(*path);
    if (trimmed.empty()) return std::nullopt;
    return "dir:" + std::string(trimmed);
  }
  if (tool == "request_security_permission") {
    auto policy = string_arg(args, "policy");
    if (!policy) return std::nullopt;
    if (auto category = permissions::normalize_permission_category(*policy)) return category;
    return policy;
  }
  return std::nullopt;
}

std::string access_key_label(std::string_view key) {
  if (auto label = permissions::permission_category_label(key)) return std::string(*label);
  if (key.starts_with("dir:")) return std::string(key.substr(4));
  return std::string(key);
}

std::string access_denial_result(std::string_view tool, const nlohmann::json& args) {
  const auto key = access_key(tool, args);
  if (!key) return "用户拒绝";
  return fmt::format(
      "用户拒绝了权限申请 `{}`（{}）。请向用户说明需要该权限的原因及影响，不要在本轮自动重试。用户发送新消息继续对话后，"
      "在接下来 {} 条用户消息内请勿再次申请同一权限。",
      *key, access_key_label(*key), kAccessCooldownMessages);
}

void record_access_denial(AccessDeclineState& state, std::string_view tool, const nlohmann::json& args) {
  const auto key = access_key(tool, args);
  if (!key) return;
  state.cooldowns.insert_or_assign(*key, kAccessCooldownMessages);
  state.declined = true;
  state.notice = fmt::format(
      "⏸ 已拒绝权限申请：{}（`{}`）。\n请**发送新消息**继续对话；同一权限在接下来 {} 条用户消息内不会再次弹出申请。",
      access_key_label(*key), *key, kAccessCooldownMessages);
}

std::optional<std::string> access_cooldown_answer(const AccessDeclineState& state, std::string_view tool,
                                                  const nlohmann::json& args) {
  const auto key = access_key(tool, args);
  if (!key) return std::nullopt;
  auto it = state.cooldowns.find(*key);
  if (it == state.cooldowns.end() || it->second == 0) return std::nullopt;
  return fmt::format(
      "用户已在近期拒绝权限 `{}`（{}）。冷却中：还需 {} 条用户消息后才可再次申请。请说明限制、汇报已完成部分，"
      "或提供不依赖该权限的替代方案。",
      *key, access_key_label(*key), it->second);
}

void tick_access_cooldowns(AccessDeclineState& state) {
  for (auto it = state.cooldowns.begin(); it != state.cooldowns.end();) {
    if (it->second > 0) --it->second;
    it = it->second == 0 ? state.cooldowns.erase(it) : std::next(it);
  }
  clear_decline_state(state);
}

std::optional<std::string> declined_access_result(const AccessDeclineState& state) {
  if (state.declined && state.notice) return state.notice;
  if (state.other_declined && state.other_notice) return state.other_notice;
  return std::nullopt;
}

void clear_decline_state(AccessDeclineState& state) {
  state.declined = state.other_declined = false;
  state.notice.reset();
  state.other_notice.reset();
}

void deliver_deferred_answers(AccessDeclineState& state, std::span<const chat::ToolCall> calls,
                              std::vector<chat::ChatMessage>& history) {
  const std::vector<DeferredAnswer> deferred = std::exchange(state.deferred, {});
  for (const chat::ToolCall& call : calls) {
    auto it = std::find_if(deferred.begin(), deferred.end(), [&](const DeferredAnswer& a) { return a.call_id == call.id; });
    if (it == deferred.end()) continue;
    chat::ChatMessage message = chat::text_message("tool", it->text);
    message.tool_call_id = it->call_id;
    message.name = it->tool_name;
    history.push_back(std::move(message));
  }
}

}  // namespace zelt::session
