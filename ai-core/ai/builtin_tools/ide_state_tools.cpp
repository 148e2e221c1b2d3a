#include "ai/builtin_tools/ide_state_tools.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "ai/agents/builtin_agents.hpp"
#include "ai/provider/failover.hpp"
#include "ai/tool_catalog/tool_arg_parsers.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

std::string active_path(const ToolContext& context, const chat::AppStateSnapshot& state) {
  if (context.editor_buffer_path) return *context.editor_buffer_path;
  if (state.active_tab < state.tabs.size()) {
    const auto& tab = state.tabs[state.active_tab];
    if (tab.path) return *tab.path;
  }
  return "（未保存/无路径）";
}

}  // namespace

std::string get_app_state_tool(const ToolContext& context) {
  if (!context.app_state) return std::string(kAppStateUnavailable);
  const auto& state = *context.app_state;
  const std::size_t buffer_chars = context.editor_buffer ? base::count_code_points(*context.editor_buffer) : 0;
  return chat::app_state_text(state) +
         fmt::format("\n\n[编辑区] active_path={} · 缓冲字符数={}\n💡 读取当前打开/正在编辑的正文：优先 "
                     "`read_open_document`；对活动标签路径调用 `read_file` 也会返回编辑缓冲（含未保存修改），"
                     "不要求该路径在授权目录内。",
                     active_path(context, state), buffer_chars);
}

std::expected<std::string, std::string> notebook_summary_tool(const nlohmann::json& arguments,
                                                              const ToolContext& context) {
  if (!context.app_state) return std::string(kAppStateUnavailable);
  const auto& state = *context.app_state;
  const std::uint64_t position = tab_index_arg(arguments).value_or(state.active_tab);
  if (position >= state.tabs.size()) return std::unexpected(fmt::format("标签 {} 不存在", position));
  const auto& summary = state.tabs[position].notebook_summary;
  if (!summary) return std::unexpected(fmt::format("标签 {} 不是 Notebook", position));
  return *summary;
}

std::string list_agents_tool(const config::AiConfig& config) {
  std::string out = "可用 Agent：\n";
  std::set<std::string, std::less<>> listed;
  const std::set<std::string, std::less<>> hidden(config.hidden_builtin_agent_ids.begin(),
                                                  config.hidden_builtin_agent_ids.end());
  for (const auto& profile : agents::builtin_agent_profile(config.prompt_language)) {
    if (hidden.contains(profile.id)) continue;
    out += fmt::format("- {} ({}) · {}\n", profile.name, profile.id, profile.description);
    listed.insert(profile.id);
  }
  for (const auto& profile : config.custom_agents) {
    if (!listed.insert(profile.id).second) continue;
    out += fmt::format("- {} ({}) · {} [自定义]\n", profile.name, profile.id, profile.description);
  }
  return out;
}

std::string list_api_profiles_tool(const config::AiConfig& config) {
  std::string out =
      fmt::format("API 切换模式: {}\n当前档案 ID: {}\n\n",
                  config.api_switch_mode == config::ApiSwitchMode::Manual ? "手动选择" : "自动切换", config.active_api_id);
  std::vector<const config::ApiProfile*> ordered;
  for (const auto& profile : config.api_profiles) ordered.push_back(&profile);
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto* a, const auto* b) { return a->priority < b->priority; });
  for (const auto* profile : ordered)
    out += fmt::format("- {} ({}) · {} · priority={} · {}{}\n", profile->name, profile->id, profile->model,
                       profile->priority, provider::is_usable_profile(*profile) ? "可用" : "不可用",
                       profile->id == config.active_api_id ? " [当前]" : "");
  return out;
}

}  // namespace zelt::tools::builtin
