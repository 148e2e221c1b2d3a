#include "ai/slash/session_free.hpp"

#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation_fts/conversation_search.hpp"
#include "ai/conversation_fts/fts_index.hpp"
#include "ai/mcp/plugins/plugin_market.hpp"
#include "ai/mcp/pool/mcp_pool.hpp"
#include "ai/session/hot_reload.hpp"
#include "ai/slash/pair_command.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/slash/skill_command.hpp"
#include "ai/slash/slash_executor.hpp"
#include "ai/slash/workflow_command.hpp"
#include "ai/tool_catalog/execute/custom_tool_store.hpp"
#include "base/utf8.hpp"
#include "i18n/localisation.hpp"
#include "memory/dreaming/dreaming.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::slash {

namespace {

constexpr std::size_t kSearchLimit = 8;

// The status of the running agent, in the process's locale: one line each for the agent, AI,
// memory, dreaming and MCP, and the memory store's counts when memory is on and its store opens.
std::string gateway_status(const config::AiConfig& config) {
  using namespace i18n::msg;
  const i18n::LanguageTag locale = i18n::current_locale();
  const auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  std::vector<std::string> lines;
  lines.push_back(i18n::translate_key_with_args(locale, kCommonCoreGatewayRunning, {}));
  lines.push_back(i18n::translate_key_with_args(locale, kCommonCoreGatewayAiEnabled, {{"enabled", flag(config.enabled)}}));
  lines.push_back(
      i18n::translate_key_with_args(locale, kCommonCoreStatusMemoryLine, {{"enabled", flag(config.memory.enabled)}}));
  const std::string dreaming = i18n::translate_key_with_args(
      locale, config.memory.dreaming.enabled ? kCommonCoreStatusOn : kCommonCoreStatusOff, {});
  lines.push_back(i18n::translate_key_with_args(locale, kCommonCoreGatewayDreaming, {{"state", dreaming}}));
  lines.push_back(i18n::translate_key_with_args(locale, kCommonCoreGatewayMcp, {{"enabled", flag(config.task.mcp.enabled)}}));
  if (config.memory.enabled) {
    // A store that does not open, or whose status cannot be read, only drops its line.
    if (auto backend = memory::open_memory_backend_from_config(config))
      if (auto status = memory::memory_store_status(*backend))
        lines.push_back(i18n::translate_key_with_args(locale, kCommonCoreGatewayMemoryBlocks,
                                                      {{"chunks", std::to_string(status->chunk_count)},
                                                       {"spill", std::to_string(status->spill_count)}}));
  }
  return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace

std::optional<std::string> run_session_free_command(std::string_view line) {
  std::optional<SlashCommand> command = parse_slash_command(line);
  if (!command) return std::nullopt;
  return std::visit(
      [&](const auto& c) -> std::optional<std::string> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, cmd::Start> || std::is_same_v<T, cmd::Help>) {
          return current_slash_help_text();
        } else if constexpr (std::is_same_v<T, cmd::Status>) {
          return gateway_status(config_store::current_ai_config());
        } else if constexpr (std::is_same_v<T, cmd::Dreaming>) {
          return run_dreaming_command(config_store::current_ai_config(), c.action);
        } else if constexpr (std::is_same_v<T, cmd::Mcp>) {
          // A reload is the session's (its agent's servers): the caller goes on as usual.
          if (c.action == McpAction::Reload) return std::nullopt;
          const config::AiConfig config = config_store::current_ai_config();
          return mcp::mcp_pool_status_text(config.task.mcp, config::resolve_workspace_root(config));
        } else if constexpr (std::is_same_v<T, cmd::Pair>) {
          return run_pair_command(c.command);
        } else if constexpr (std::is_same_v<T, cmd::Skills>) {
          // Without a session nothing tells a local user from a remote chat: no installing here.
          if (std::holds_alternative<SkillInstall>(c.command)) return std::string(kRemoteInstall);
          return run_skill_command(c.command,
                                   config_store::current_ai_config().prompt_language == config::PromptLanguage::En);
        } else if constexpr (std::is_same_v<T, cmd::Tools>) {
          // As for skills: a plugin runs commands, so no remote chat installs one.
          if (std::holds_alternative<ToolsInstall>(c.command)) return std::string(kRemoteInstall);
          return run_tools_command(c.command);
        } else if constexpr (std::is_same_v<T, cmd::Workflow>) {
          if (std::holds_alternative<WorkflowRetry>(c.command)) return std::nullopt;
          // Installing fetches outside code, and nothing here tells a local user from a remote chat.
          if (std::holds_alternative<WorkflowInstall>(c.command)) return std::string(kRemoteInstall);
          return slash_workflow_command(nullptr, c.command);
        } else if constexpr (std::is_same_v<T, cmd::Config>) {
          return session::reload_config_from_disk();
        } else if constexpr (std::is_same_v<T, cmd::Search>) {
          return run_search_command(c.query, std::nullopt, std::nullopt);
        } else if constexpr (std::is_same_v<T, cmd::MissingArgument>) {
          // "/search" with blanks only: its usage, as for an empty query.
          if (c.kind == MissingArgumentKind::SearchQuery) return run_search_command("", std::nullopt, std::nullopt);
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      *command);
}

std::string run_search_command(std::string_view query, std::optional<std::string_view> agent_id,
                               std::optional<std::string_view> project_root) {
  const std::string_view trimmed = base::trim_unicode_space(query);
  if (trimmed.empty()) return "用法：/search <关键词>";
  conversation_fts::ensure_fts_ready();
  auto hits = conversation_fts::search_conversations(conversation_fts::fts_db_path(), trimmed, agent_id, project_root,
                                                     kSearchLimit);
  if (!hits) return fmt::format("会话搜索失败: {}", hits.error().message);
  return conversation_fts::render_search_hits(trimmed, *hits);
}

std::string run_tools_command(const ToolsCommand& command) {
  const auto reload = [] {
    auto report = tools::reload_plugin_tools();
    return report ? std::move(*report) : std::move(report.error());
  };
  // Downloads pass the address guard; hosts the user allow-listed may be internal.
  const auto access = [] {
    return mcp::MarketAccess{.allowlist = config_store::current_ai_config().web_search.fetch_ssrf_allowlist};
  };
  if (std::holds_alternative<ToolsReload>(command)) return reload();
  if (std::holds_alternative<ToolsMarket>(command)) return mcp::market_listing_text(access());
  auto installed = mcp::install_plugin_from_market(std::get<ToolsInstall>(command).plugin_id, access());
  if (!installed) return std::move(installed.error());
  return fmt::format("{}\n{}", *installed, reload());
}

std::string run_dreaming_command(const config::AiConfig& config, DreamingAction action) {
  switch (action) {
    case DreamingAction::Status:
      return memory::format_dreaming_status(config);
    case DreamingAction::Sweep: {
      const auto swept = memory::run_dreaming_sweep(config, true);
      if (!swept) return fmt::format("梦境扫掠失败: {}", swept.error().message);
      return fmt::format("梦境扫掠完成：Light {} REM {} Deep {} staging {}", swept->light, swept->rem, swept->deep,
                         swept->staged);
    }
    case DreamingAction::Promote: {
      const auto promoted = memory::promote_dream_staging(config);
      if (!promoted) return fmt::format("晋升失败: {}", promoted.error().message);
      return fmt::format("已晋升 {} 条 staging", promoted->deep);
    }
  }
  return {};
}

}  // namespace zelt::slash
