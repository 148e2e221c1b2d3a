#include "ai/agent_org/org_memory_rules.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace zelt::agent_org {

namespace {

bool holds(std::string_view haystack, std::string_view needle) { return haystack.find(needle) != std::string_view::npos; }

}  // namespace

std::int32_t org_memory_query_score(std::string_view text, std::span<const std::string> tags, std::string_view id,
                                    std::string_view role, std::string_view query) {
  const auto lower_text = base::to_unicode_lower(text);
  std::int32_t score = 0;
  if (holds(lower_text, query)) score += 4;
  for (const auto word : base::split_unicode_space(query))
    if (!word.empty() && holds(lower_text, word)) score += 1;
  if (std::any_of(tags.begin(), tags.end(), [&](const std::string& tag) { return holds(base::to_unicode_lower(tag), query); }))
    score += 2;
  if (holds(base::to_unicode_lower(id), query) || holds(base::to_unicode_lower(role), query)) score += 2;
  return score;
}

bool org_memory_visible(std::string_view scope, std::string_view role, const std::optional<std::string>& reader_role,
                        bool all_scopes) {
  if (all_scopes) return scope == "org" || scope == "role" || scope == "session";
  if (scope == "org") return true;
  if (reader_role && (scope == "role" || scope == "session")) return role == *reader_role;
  return false;
}

}  // namespace zelt::agent_org
