#include "ai/web_console/knowledge.hpp"

#include <algorithm>
#include <expected>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/web_console/view_json.hpp"
#include "base/record/record.hpp"
#include "base/utf8.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::web_console {

namespace {

using nlohmann::json;

std::string reply(json members) {
  members["ok"] = !members.contains("error");
  return members.dump();
}

std::string failure(std::string_view error) { return reply({{"error", error}}); }

// A whole number from 1 to 2^63 - 1.
std::optional<std::int64_t> id_member(const json& body) {
  const json* v = member_of(body, "id");
  if (!v) return std::nullopt;
  if (v->is_number_unsigned()) {
    const auto n = v->get<std::uint64_t>();
    if (n == 0 || n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (v->is_number_integer() && v->get<std::int64_t>() >= 1) return v->get<std::int64_t>();
  return std::nullopt;
}

std::optional<double> number_member(const json& body, const char* key) {
  const json* v = member_of(body, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// A whole number of the signed 64-bit range, kept to its low 32 bits.
std::optional<std::int32_t> sensitivity_member(const json& body) {
  const json* v = member_of(body, "sensitivity");
  if (!v) return std::nullopt;
  if (v->is_number_integer() && !v->is_number_unsigned())
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->get<std::int64_t>()));
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v->get<std::uint64_t>()));
  return std::nullopt;
}

// The body as one JSON value, or the parser's message.
std::expected<json, std::string> parse_body(std::string_view text) {
  try {
    return json::parse(text);
  } catch (const json::parse_error& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Result<memory::MemoryBackend> open_backend() {
  return memory::open_memory_backend_from_config(config_store::current_ai_config());
}

}  // namespace

json knowledge_entry_json(const memory_store::KnowledgeEntry& entry) { return record::to_json(entry); }

std::string knowledge_entries_json(std::string_view query, std::uint64_t limit, std::uint64_t offset,
                                   std::string_view order) {
  auto backend = open_backend();
  if (!backend) return failure(backend.error().message);
  const std::int64_t n = limit == 0 ? 1 : limit > 500 ? 500 : static_cast<std::int64_t>(limit);
  const std::string_view trimmed = base::trim_unicode_space(query);
  Result<std::vector<memory_store::KnowledgeEntry>> entries;
  if (!trimmed.empty())
    entries = memory::memory_search_knowledge_all(*backend, trimmed, static_cast<std::size_t>(n));
  else if (order == "top")
    entries = memory::memory_top_knowledge(*backend, n, std::nullopt);
  else
    entries = memory::memory_list_knowledge(
        *backend, n,
        static_cast<std::int64_t>(std::min<std::uint64_t>(offset, std::numeric_limits<std::int64_t>::max())));
  if (!entries) return failure(entries.error().message);
  json list = json::array();
  for (const auto& entry : *entries) list.push_back(knowledge_entry_json(entry));
  return reply({{"entries", std::move(list)}});
}

std::string create_knowledge_entry(std::string_view body_text) {
  auto parsed = parse_body(body_text);
  if (!parsed) return failure(parsed.error());
  const json& body = *parsed;
  const std::string summary(base::trim_unicode_space(member_text(body, "summary").value_or("")));
  if (summary.empty()) return failure(kEmptyKnowledgeSummary);
  const std::string detail = member_text(body, "detail").value_or("");
  std::string source = member_text(body, "source_agent").value_or("");
  if (source.empty()) source = "admin";
  const double importance = number_member(body, "importance").value_or(0.65);
  const auto sensitivity = sensitivity_member(body);
  const auto config = config_store::current_ai_config();
  auto backend = memory::open_memory_backend_from_config(config);
  if (!backend) return failure(backend.error().message);
  (void)memory::memory_archive_knowledge_over_capacity(*backend, config.memory.knowledge_max_entries);
  auto id = memory::memory_add_knowledge_general(*backend, summary, detail, source, importance, sensitivity);
  if (!id) return failure(id.error().message);
  return reply({{"id", *id}});
}

std::string update_knowledge_entry(std::string_view body_text) {
  auto parsed = parse_body(body_text);
  if (!parsed) return failure(parsed.error());
  const json& body = *parsed;
  const auto id = id_member(body);
  if (!id) return failure(kMissingKnowledgeId);
  const std::string summary(base::trim_unicode_space(member_text(body, "summary").value_or("")));
  auto backend = open_backend();
  if (!backend) return failure(backend.error().message);
  auto updated = memory::memory_update_knowledge(*backend, *id, summary, member_text(body, "detail").value_or(""),
                                                 number_member(body, "importance"), sensitivity_member(body));
  if (!updated) return failure(updated.error().message);
  return reply(json::object());
}

std::string delete_knowledge_entry(std::string_view body_text) {
  const json body = json::parse(body_text, nullptr, false);
  const auto id = id_member(body);
  if (!id) return failure(kMissingKnowledgeId);
  auto backend = open_backend();
  if (!backend) return failure(backend.error().message);
  auto deleted = memory::memory_delete_knowledge(*backend, *id);
  if (!deleted) return failure(deleted.error().message);
  return reply(json::object());
}

}  // namespace zelt::web_console
