#include "memory/tools/memory_tools.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation_fts/conversation_search.hpp"
#include "ai/conversation_fts/fts_index.hpp"
#include "ai/tool_catalog/execute/small_tool_bodies.hpp"
#include "ai/tool_catalog/execute/work_root.hpp"
#include "base/text_truncate.hpp"
#include "memory-store/chunks.hpp"
#include "memory/spill/tool_result_spill.hpp"
#include "memory/tools/knowledge_tools.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/worklog/worklog_md.hpp"

namespace zelt::memory {

namespace {

using tools::ToolBodyCall;
using tools::ToolBodyOutcome;

constexpr std::size_t kConversationTopK = 8;
constexpr std::size_t kIndexReportExamples = 10;

template <class T>
ToolBodyOutcome from_result(Result<T> result) {
  if (!result) return ToolBodyOutcome::failed(std::move(result).error().message);
  return ToolBodyOutcome::output(std::move(*result));
}

}  // namespace

std::string format_memory_search_hits(const std::vector<memory_store::SearchHit>& hits) {
  std::string out;
  for (const memory_store::SearchHit& hit : hits) {
    if (!out.empty()) out += "\n---\n";
    out += fmt::format("#{} [{}] score={:.3f}\n{}", hit.id, hit.path, hit.score, base::prefix_chars(hit.content, 800));
  }
  return out;
}

std::string format_index_report(const ProjectIndexStats& stats) {
  std::string text = fmt::format("已索引 {} 个文件、{} 个块，跳过 {}", stats.files, stats.chunks, stats.skipped);
  if (!stats.skip_reasons.empty()) {
    std::vector<std::string> reasons;
    for (const auto& [reason, count] : stats.skip_reasons) reasons.push_back(fmt::format("{}={}", reason, count));
    text += fmt::format("（{}）", fmt::join(reasons, "、"));
  }
  if (stats.limit_reached) text += "；⚠️ 已达索引文件上限，索引不完整（见 skipped_examples / 调大 memory.index_max_files）";
  for (std::size_t i = 0; i < stats.skipped_examples.size() && i < kIndexReportExamples; ++i) {
    const IndexSkipSample& sample = stats.skipped_examples[i];
    text += fmt::format("\n- 跳过 {}：{}（{} 字节）", sample.path, sample.reason, sample.size);
  }
  return text;
}

ToolBodyOutcome memory_index_project_tool(const ToolBodyCall& call) {
  const auto root = tools::require_workspace_root(call.context);
  if (!root) return ToolBodyOutcome::failed(root.error());
  const config::MemorySettings& memory = tools::context_config(call.context).memory;
  auto stats = index_project_chunks(*root, memory.index_max_files, memory.index_max_file_bytes);
  if (!stats) return ToolBodyOutcome::failed(std::move(stats).error().message);
  return ToolBodyOutcome::output(format_index_report(*stats));
}

ToolBodyOutcome memory_fetch_tool(const ToolBodyCall& call) { return from_result(memory_fetch_body(call.arguments)); }

ToolBodyOutcome memory_search_tool(const ToolBodyCall& call) {
  auto query = tools::required_str_arg(call.arguments, "query");
  if (!query) return ToolBodyOutcome::refused(std::move(query).error());
  const config::AiConfig& config = tools::context_config(call.context);
  const std::size_t top_k =
      tools::optional_count_arg(call.arguments, "top_k").value_or(config.memory.search_top_k);
  auto backend = open_memory_backend_from_config(config);
  if (!backend) return ToolBodyOutcome::failed(std::move(backend).error().message);
  const auto root = tools::require_workspace_root(call.context);
  if (!root) return ToolBodyOutcome::failed(root.error());
  auto hits = memory_search_chunks(*backend, memory_store::path_key_string(*root), *query, top_k);
  if (!hits) return ToolBodyOutcome::failed(std::move(hits).error().message);
  if (hits->empty()) return ToolBodyOutcome::output("无匹配记忆块");
  const std::string agent = tools::effective_agent_id(call.context);
  for (const memory_store::SearchHit& hit : *hits)
    (void)memory_record_recall(*backend, base::prefix_chars(hit.content, 200), "chunk", agent);
  return ToolBodyOutcome::output(format_memory_search_hits(*hits));
}

ToolBodyOutcome memory_status_tool(const ToolBodyCall&) {
  auto backend = open_memory_backend_from_config(config_store::current_ai_config());
  if (!backend) return ToolBodyOutcome::failed(std::move(backend).error().message);
  auto status = memory_store_status(*backend);
  if (!status) return ToolBodyOutcome::failed(std::move(status).error().message);
  return ToolBodyOutcome::output(fmt::format("记忆库: {}\n项目文本块: {}\n外置工具结果: {}\n全局共享知识: {}",
                                             status->db_path, status->chunk_count, status->spill_count,
                                             status->knowledge_count));
}

ToolBodyOutcome search_conversations_tool(const ToolBodyCall& call) {
  auto query = tools::required_str_arg(call.arguments, "query");
  if (!query) return ToolBodyOutcome::refused(std::move(query).error());
  const config::AiConfig& config = tools::context_config(call.context);
  const std::size_t top_k = tools::optional_count_arg(call.arguments, "top_k").value_or(kConversationTopK);
  const auto all = call.arguments.is_object() ? call.arguments.find("all_agents") : call.arguments.end();
  const bool all_agents = call.arguments.is_object() && all != call.arguments.end() && *all == true;
  const std::string agent = tools::effective_agent_id(call.context);
  std::optional<std::string_view> agent_filter;
  if (!all_agents) agent_filter = agent;
  std::optional<std::string_view> project_filter;
  if (config.project_root) project_filter = *config.project_root;
  conversation_fts::ensure_fts_ready();
  auto hits = conversation_fts::search_conversations(conversation_fts::fts_db_path(), *query, agent_filter,
                                                     project_filter, top_k);
  if (!hits) return ToolBodyOutcome::failed(std::move(hits).error().message);
  return ToolBodyOutcome::output(conversation_fts::render_search_hits(*query, *hits));
}

void register_memory_tool_bodies() {
  using tools::register_tool_body;
  using tools::ToolRoad;
  register_tool_body("memory_fetch", ToolRoad::Dispatcher, memory_fetch_tool);
  register_tool_body("memory_search", ToolRoad::Dispatcher, memory_search_tool);
  register_tool_body("memory_status", ToolRoad::Dispatcher, memory_status_tool);
  register_tool_body("search_conversations", ToolRoad::Dispatcher, search_conversations_tool);
  register_tool_body("memory_index_project", ToolRoad::Dispatcher, memory_index_project_tool);
  register_tool_body("memory_note", ToolRoad::Dispatcher, memory_note_tool);
  register_tool_body("memory_knowledge_search", ToolRoad::Dispatcher, memory_knowledge_search_tool);
  register_tool_body("manage_knowledge", ToolRoad::Dispatcher, manage_knowledge_tool);
  // read_file's large-read notes read and extend the work log.
  tools::install_large_read_worklog(tools::LargeReadWorklog{
      .find_line = [](const std::optional<std::filesystem::path>& root,
                      std::string_view needle) { return find_worklog_line(worklog_md_path(root), needle); },
      .append = [](const std::optional<std::filesystem::path>& root, std::string_view conclusion,
                   std::string_view next_step, std::string_view source) {
        append_worklog_md(worklog_md_path(root), root, conclusion, next_step, source);
      }});
}

}  // namespace zelt::memory
