// Searching earlier conversations in the full-text index: an FTS5 phrase search for queries of
// three or more characters with a pattern search as fallback (and as the only search for shorter
// ones), and the text of the results shown to the user or returned to the model. The query
// reaches SQLite only as a bound parameter. Opens its own connection; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace zelt::conversation_fts {

struct ConversationSearchHit {
  std::string conv_id;  // a conversation id or an archive entry id
  std::string title;
  std::string agent_id;
  std::string snippet;  // marked extract, or the first 240 characters of the body
  std::int64_t updated_at = 0;
  bool operator==(const ConversationSearchHit&) const = default;
};

// At most this many hits, whatever the limit asked.
inline constexpr std::size_t kMaxSearchHits = 30;

// Finds the rows matching `query` (trimmed; "搜索词为空" when nothing is left), of one agent and
// one project root (normal form) when those filters are given and not empty. The limit is raised
// to 1 and capped at 30. Best matches first for the phrase search, newest first for the
// fallback. Errors: the database's opening, or the fallback statement's failure.
Result<std::vector<ConversationSearchHit>> search_conversations(const std::filesystem::path& path,
                                                                std::string_view query,
                                                                std::optional<std::string_view> agent_filter,
                                                                std::optional<std::string_view> project_filter,
                                                                std::size_t limit);

// "没有找到与「{}」匹配的历史话题。", or a header line and two lines per hit.
std::string render_search_hits(std::string_view query, const std::vector<ConversationSearchHit>& hits);

}  // namespace zelt::conversation_fts
