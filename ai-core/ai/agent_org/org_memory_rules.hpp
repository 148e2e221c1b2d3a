// The three rules of a search of an organisation's shared memory records: which records pass the
// filter and with what score, the order of the results, and which results a reader may see. The
// memory store loads the records, applies the filter, sorts, cuts to the number asked for and
// then applies the visibility, so a search can give fewer results than asked for. Written against
// the record fields they read (`id`, `scope`, `role`, `text`, `created_at`, `tags`, `withdrawn`).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::agent_org {

struct OrgMemoryFilter {
  bool include_withdrawn = false;
  std::string scope;  // trimmed and lower-cased; empty: no scope filter
  std::string query;  // trimmed and lower-cased; empty: no query
  // Every `supersedes` value present among all loaded records, withdrawn ones included.
  std::set<std::string, std::less<>> superseded;
};

template <class Record>
struct ScoredOrgMemory {
  std::int32_t score = 0;
  Record record;
};

// The query score of a record's texts (lower-cased here): +4 when the text holds the whole query,
// +1 for each query word it holds (a repeated word counts again), +2 when a tag holds the query,
// +2 when the id holds it or else +2 when the role does. `query` is already lower-cased.
std::int32_t org_memory_query_score(std::string_view text, std::span<const std::string> tags, std::string_view id,
                                    std::string_view role, std::string_view query);

// Nothing when the record is left out; otherwise the record with its score (0 without a query).
template <class Record>
std::optional<ScoredOrgMemory<Record>> org_memory_record_filter(const Record& record, const OrgMemoryFilter& filter) {
  if (!filter.include_withdrawn) {
    if (record.withdrawn) return std::nullopt;
    if (!filter.superseded.empty() && filter.superseded.contains(record.id)) return std::nullopt;
  }
  if (!filter.scope.empty() && record.scope != filter.scope) return std::nullopt;
  if (filter.query.empty()) return ScoredOrgMemory<Record>{0, record};
  const auto score = org_memory_query_score(record.text, record.tags, record.id, record.role, filter.query);
  if (score < 1) return std::nullopt;
  return ScoredOrgMemory<Record>{score, record};
}

// Higher score first, then the greater `created_at` text; use with a stable sort so that records
// equal in both keep their loading order.
template <class Record>
bool org_memory_result_order(const ScoredOrgMemory<Record>& a, const ScoredOrgMemory<Record>& b) {
  if (a.score != b.score) return a.score > b.score;
  return a.record.created_at > b.record.created_at;
}

// Whether a reader sees a record of `scope` belonging to `role`: with all scopes, any record of
// scope "org", "role" or "session"; with a role, "org" records and the "role" and "session"
// records of that role; with neither, "org" records only. Scopes compare exactly.
bool org_memory_visible(std::string_view scope, std::string_view role, const std::optional<std::string>& reader_role,
                        bool all_scopes);

// Removes in place the records the reader may not see; the rest keep their order.
template <class Record>
void retain_visible_org_memory(std::vector<Record>& records, const std::optional<std::string>& reader_role_id,
                               bool all_scopes) {
  std::erase_if(records, [&](const Record& r) { return !org_memory_visible(r.scope, r.role, reader_role_id, all_scopes); });
}

}  // namespace zelt::agent_org
