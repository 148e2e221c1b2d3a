// The model's memory-writing tools: "memory_note" (a note of the calling agent, or with a shared
// scope an entry of the shared knowledge base, with a warning about a near-duplicate note),
// "memory_knowledge_search" (the knowledge base's hits, sensitive ones masked unless the session
// holds "knowledge_sensitive") and "manage_knowledge" (`memory_admin` action "manage": list the
// knowledge base and its archive, restore archived entries, delete entries, sensitive ones only
// with that permission). Each call opens the memory backend of its call's configuration; bodies
// keep no state and run on the tool call's thread.
#pragma once

#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::memory {

tools::ToolBodyOutcome memory_note_tool(const tools::ToolBodyCall& call);
tools::ToolBodyOutcome memory_knowledge_search_tool(const tools::ToolBodyCall& call);
tools::ToolBodyOutcome manage_knowledge_tool(const tools::ToolBodyCall& call);

}  // namespace zelt::memory
