// The model's read-only memory tools and their place in the tool body table: "memory_fetch"
// (spilled results back, spill/tool_result_spill.hpp), "memory_search" (the project's indexed
// chunks), "memory_status" (the store's size; `memory_admin` action "status") and
// "search_conversations" (past conversations; `search` action "conversations"). Each call opens
// the memory backend anew; replies are Chinese. Bodies run on the tool call's thread.
#pragma once

#include <string>
#include <vector>

#include "ai/tool_catalog/execute/tool_body_registry.hpp"
#include "memory-store/records.hpp"
#include "memory/store/project_index.hpp"

namespace zelt::memory {

// The hits as "#{id} [{path}] score={score:.3f}\n{first 800 characters}", joined by "\n---\n".
std::string format_memory_search_hits(const std::vector<memory_store::SearchHit>& hits);

// The index run's reply: "已索引 {files} 个文件、{chunks} 个块，跳过 {skipped}", the reasons with
// their counts in the order of their texts, the warning of a reached file limit and the first 10
// skipped paths.
std::string format_index_report(const ProjectIndexStats& stats);

tools::ToolBodyOutcome memory_fetch_tool(const tools::ToolBodyCall& call);
tools::ToolBodyOutcome memory_search_tool(const tools::ToolBodyCall& call);
tools::ToolBodyOutcome memory_status_tool(const tools::ToolBodyCall& call);
tools::ToolBodyOutcome search_conversations_tool(const tools::ToolBodyCall& call);
// "memory_index_project" (`memory_admin` action "index"): the work root's text files into the
// store, replacing the project's chunks; reads no arguments.
tools::ToolBodyOutcome memory_index_project_tool(const tools::ToolBodyCall& call);

// Registers the five bodies and the memory-writing ones (knowledge_tools.hpp) on the dispatcher's
// road and installs the work log of read_file's large-read notes. Start-up, once.
void register_memory_tool_bodies();

}  // namespace zelt::memory
