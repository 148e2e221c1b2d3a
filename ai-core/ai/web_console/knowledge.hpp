// The console's view of the knowledge base: list or search, create, update and delete entries
// through the memory backend of the current configuration (loaded and opened on every call).
// Each operation answers the whole reply body as compact JSON text with its keys in ascending
// order, `ok` false with `error` on every failure; none checks the caller (the listener does).
// Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "memory-store/knowledge.hpp"
#include "memory-store/records.hpp"

namespace zelt::web_console {

// The entry's thirteen members (`project_root` null when it has none).
nlohmann::json knowledge_entry_json(const memory_store::KnowledgeEntry& entry);

// {"entries","ok"}: a search of the trimmed `query` when it is not blank; else the top entries
// when `order` is exactly "top"; else the newest, skipping `offset`. `limit` 0 reads as 1, more
// than 500 as 500.
std::string knowledge_entries_json(std::string_view query, std::uint64_t limit, std::uint64_t offset,
                                   std::string_view order);

// {"id","ok"}: a general entry of the body's trimmed `summary` ("summary 不能为空" when blank),
// `detail`, `source_agent` ("admin" when absent or empty), `importance` (0.65 when absent) and
// `sensitivity`, after the knowledge base's capacity is enforced.
std::string create_knowledge_entry(std::string_view body);

// {"ok"}: the entry `id` ("缺少 id" without a whole number ≥ 1) rewritten with the trimmed
// `summary` (empty when absent), `detail`, and `importance` and `sensitivity` when given.
std::string update_knowledge_entry(std::string_view body);

// {"ok"}: the entry `id` removed, whether or not it existed; "缺少 id" without a usable id (a
// body that is not JSON has none).
std::string delete_knowledge_entry(std::string_view body);

inline constexpr std::string_view kMissingKnowledgeId = "缺少 id";
inline constexpr std::string_view kEmptyKnowledgeSummary = "summary 不能为空";

}  // namespace zelt::web_console
