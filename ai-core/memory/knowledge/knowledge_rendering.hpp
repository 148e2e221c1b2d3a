// How entries of the shared knowledge base reach the model: as lines of the prompt's memory
// context and as the listing of the memory tools, in the session's language, with their scope,
// and with the summary of a sensitive entry hidden unless the session holds the security policy
// "knowledge_sensitive". Pure; any thread.
#pragma once

#include <span>
#include <string>

#include "ai/config/ai_config.hpp"
#include "ai/permissions/permission_category.hpp"
#include "memory-store/records.hpp"

namespace zelt::memory {

inline constexpr std::string_view kSensitiveKnowledgePolicy = "knowledge_sensitive";

// " （范围: {scope}）" or " （范围: {scope} · 来源: {root}）" (English " (scope: …)"), the scope
// "project" only for exactly "project".
std::string knowledge_scope_suffix(const memory_store::KnowledgeEntry& entry, bool english);

// The line of a sensitive entry: its id, the masked summary and the policy hint.
std::string masked_knowledge_line(const memory_store::KnowledgeEntry& entry, bool english);

// One prompt line: "- " and the masked line for a sensitive entry without the policy, else
// "- **summary**", " — " and the first 200 characters of the detail, the recorder, the scope.
// `permissions` null counts as an empty permission set.
std::string render_knowledge_for_prompt(const memory_store::KnowledgeEntry& entry,
                                        const config::PermissionSet* permissions,
                                        const permissions::SessionGrants* granted, bool english);

// The listing of the memory tools: one block per entry ("#{id} · summary\nsummary", the first 600
// characters of the detail, the recorder, the scope), joined by "\n---\n".
std::string render_knowledge_listing(std::span<const memory_store::KnowledgeEntry> entries,
                                     const config::PermissionSet* permissions,
                                     const permissions::SessionGrants* granted, bool english);

}  // namespace zelt::memory
