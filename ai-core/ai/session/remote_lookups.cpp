#include "ai/session/remote_lookups.hpp"

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "ai/tool_catalog/registry/tool_def_lookup.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::array<std::string_view, 35> kSideEffectTools = {
    "write_file",   "run_shell_command", "bg_shell",     "download_file",  "copy_website", "fetch_url",
    "mcp_call",     "computer",          "capture_screen", "browser",      "backup",       "checkpoint",
    "database",     "forge",             "git",          "worktree",       "custom_tool",  "self_config",
    "manage_profile", "self_evolution",  "email",        "automation",     "request_access", "document",
    "document_io",  "notebook",          "memory_admin", "report_issue",   "agent_org",    "skill_install",
    "install_skill", "workflow",         "run_workflow", "delegate",       "delegate_to_agent"};

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

double seconds_of(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

std::set<std::string, std::less<>> parse_remote_trust_allow(std::string_view value) {
  std::set<std::string, std::less<>> allow;
  while (true) {
    const auto comma = value.find(',');
    const auto name = trim(value.substr(0, comma));
    if (!name.empty()) allow.emplace(tools::normalize_legacy_tool_name(name));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return allow;
}

bool is_side_effect_tool(std::string_view name, const std::set<std::string, std::less<>>& allow) {
  const std::string_view normalized = tools::normalize_legacy_tool_name(name);
  if (allow.contains(normalized)) return false;
  for (auto tool : kSideEffectTools)
    if (tool == normalized) return true;
  const auto definition = tools::lookup_tool_def(normalized);
  if (!definition) return false;
  // A tool that acts on the desktop or runs commands (terminal_command, run_project_tests) has
  // outside effects whether the list names it or not.
  if (definition->custom() != nullptr) return true;
  const tools::ToolKind kind = definition->builtin()->kind;
  return kind == tools::ToolKind::AppControl || kind == tools::ToolKind::Shell;
}

bool is_side_effect_tool(std::string_view name) {
  static const auto allow = [] {
    const char* value = std::getenv(std::string(kRemoteTrustAllowVariable).c_str());
    return parse_remote_trust_allow(value ? value : "");
  }();
  return is_side_effect_tool(name, allow);
}

bool remote_confirm_pending(const RemoteRuntime& runtime, std::string_view source) {
  return has_channel(runtime.phases, source);
}

bool remote_input_latch_pending(const RemoteRuntime& runtime, std::string_view source) {
  return has_pending_latch(runtime.phases, source);
}

void mark_remote_source_pooled(RemoteRuntime& runtime, std::string_view source) {
  std::lock_guard lock(runtime.pooled_sources.mu);
  runtime.pooled_sources.value.emplace(source);
}

void cancel_remote_turn(RemoteRuntime& runtime, std::string_view source) {
  {
    std::lock_guard lock(runtime.busy_turns.mu);
    if (auto found = runtime.busy_turns.value.find(source); found != runtime.busy_turns.value.end())
      found->second.cancel->exchange(true);
  }
  // A pooled session idle in the pool has no driver: only a registered turn can be cancelled.
  if (auto turn = find_remote_turn(runtime, source)) (void)turn->send(Cancel{});
}

BusyOwnerToken mark_remote_busy(RemoteRuntime& runtime, std::string_view source,
                                std::chrono::steady_clock::time_point now) {
  auto owner = std::make_shared<const BusyOwner>();
  BusyEntry entry{owner, make_flag(), now, now};
  std::lock_guard lock(runtime.busy_turns.mu);
  runtime.busy_turns.value.insert_or_assign(std::string(source), std::move(entry));
  return owner;
}

void touch_remote_busy(RemoteRuntime& runtime, std::string_view source, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(runtime.busy_turns.mu);
  if (auto found = runtime.busy_turns.value.find(source); found != runtime.busy_turns.value.end())
    found->second.last_progress = now;
}

bool remove_remote_turn_if_current(RemoteRuntime& runtime, std::string_view source, const BusyOwnerToken& owner) {
  std::lock_guard lock(runtime.busy_turns.mu);
  auto found = runtime.busy_turns.value.find(source);
  if (found == runtime.busy_turns.value.end() || found->second.owner != owner) return false;
  runtime.busy_turns.value.erase(found);
  return true;
}

bool clear_stuck_remote_busy(RemoteRuntime& runtime, std::string_view source,
                             std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(runtime.busy_turns.mu);
  auto found = runtime.busy_turns.value.find(source);
  if (found == runtime.busy_turns.value.end()) return false;
  if (now - found->second.last_progress <= kStuckRemoteTurn) return true;
  log::warn("ai.remote_busy",
            fmt::format("回合已 {}s 无进展（视为挂死），清除忙状态: {}", kStuckRemoteTurn.count(), source));
  runtime.busy_turns.value.erase(found);
  return false;
}

bool preempt_stalled_busy_entry(RemoteRuntime& runtime, std::string_view source,
                                std::chrono::steady_clock::time_point now) {
  std::chrono::steady_clock::duration idle{}, total{};
  {
    std::lock_guard lock(runtime.busy_turns.mu);
    auto found = runtime.busy_turns.value.find(source);
    if (found == runtime.busy_turns.value.end()) return false;
    idle = now - found->second.last_progress;
    if (idle <= kStaleRemoteTurn) return false;
    total = now - found->second.started;
    found->second.cancel->exchange(true);
    runtime.busy_turns.value.erase(found);
  }
  log::warn("ai.remote_busy",
            fmt::format("回合已 {}s 无进展（共跑 {}s），用户开口即抢占：取消旧回合并让本条消息接管: {}",
                        std::chrono::duration_cast<std::chrono::seconds>(idle).count(), seconds_of(total), source));
  return true;
}

bool preempt_stalled_remote_turn(RemoteRuntime& runtime, std::string_view source,
                                 std::chrono::steady_clock::time_point now) {
  if (!preempt_stalled_busy_entry(runtime, source, now)) return false;
  if (auto turn = find_remote_turn(runtime, source)) (void)turn->send(Cancel{});
  return true;
}

}  // namespace zelt::session
