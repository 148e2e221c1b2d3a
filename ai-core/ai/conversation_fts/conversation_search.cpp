#include "ai/conversation_fts/conversation_search.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "ai/conversation/conversation_meta.hpp"
#include "ai/conversation_fts/fts_index.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::conversation_fts {

namespace {

constexpr std::string_view kPhraseSearch =
    "SELECT conv_id, title, agent_id,\n        snippet(conversation_fts, 4, '【', '】', '…', 12),\n"
    "        updated_at\n      FROM conversation_fts\n      WHERE conversation_fts MATCH ?1\n"
    "        AND (?2 = '' OR agent_id = ?2)\n        AND (?3 = '' OR project_root = ?3)\n"
    "      ORDER BY rank\n      LIMIT ?4";
constexpr std::string_view kPatternSearch =
    "SELECT conv_id, title, agent_id, substr(body, 1, 240), updated_at\n      FROM conversation_fts\n"
    "      WHERE (title LIKE ?1 OR body LIKE ?1)\n        AND (?2 = '' OR agent_id = ?2)\n"
    "        AND (?3 = '' OR project_root = ?3)\n      ORDER BY updated_at DESC\n      LIMIT ?4";

bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// Runs one of the two search statements with its four parameters.
Result<std::vector<ConversationSearchHit>> run_search(sqlite::Database& db, std::string_view sql,
                                                      std::string_view match, std::string_view agent,
                                                      std::string_view project, std::int64_t limit) {
  sqlite::Statement statement = ZELT_TRY(db.prepare(sql));
  ZELT_TRY(statement.bind(1, match));
  ZELT_TRY(statement.bind(2, agent));
  ZELT_TRY(statement.bind(3, project));
  ZELT_TRY(statement.bind(4, limit));
  std::vector<ConversationSearchHit> hits;
  while (ZELT_TRY(statement.step())) {
    ConversationSearchHit hit;
    hit.conv_id = ZELT_TRY(statement.text(0));
    hit.title = ZELT_TRY(statement.text(1));
    hit.agent_id = ZELT_TRY(statement.text(2));
    hit.snippet = statement.text(3).value_or(std::string());
    hit.updated_at = ZELT_TRY(statement.int64(4));
    hits.push_back(std::move(hit));
  }
  return hits;
}

}  // namespace

Result<std::vector<ConversationSearchHit>> search_conversations(const std::filesystem::path& path,
                                                                std::string_view query,
                                                                std::optional<std::string_view> agent_filter,
                                                                std::optional<std::string_view> project_filter,
                                                                std::size_t limit) {
  const std::string_view trimmed = base::trim_unicode_space(query);
  if (trimmed.empty()) return std::unexpected(Error("搜索词为空"));
  sqlite::Database db = ZELT_TRY(open_fts_connection(path));

  const std::string project = project_filter ? conversation::normalize_project_root(*project_filter) : std::string();
  const std::string_view agent = agent_filter.value_or(std::string_view());
  const auto bounded = static_cast<std::int64_t>(std::clamp<std::size_t>(limit, 1, kMaxSearchHits));

  if (base::count_chars(trimmed) >= 3) {
    std::string visible;
    base::for_each_code_point(base::decode_utf8_lossy(trimmed), [&visible](char32_t c) {
      if (!is_control(c)) base::append_utf8(visible, c);
    });
    const std::string_view words = base::trim_unicode_space(visible);
    if (words.empty()) return std::unexpected(Error("搜索词为空"));
    std::string phrase = "\"";
    for (const char c : words) phrase += (c == '"' || c == '*') ? ' ' : c;
    phrase += '"';
    auto hits = run_search(db, kPhraseSearch, phrase, agent, project, bounded);
    if (hits && !hits->empty()) return hits;
  }

  std::string pattern = "%";
  for (const char c : trimmed) {
    if (c != '%' && c != '_') pattern += c;
  }
  pattern += '%';
  return run_search(db, kPatternSearch, pattern, agent, project, bounded);
}

std::string render_search_hits(std::string_view query, const std::vector<ConversationSearchHit>& hits) {
  if (hits.empty()) return fmt::format("没有找到与「{}」匹配的历史话题。", query);
  std::string out = fmt::format("找到 {} 条话题（查询：{}）：", hits.size(), query);
  for (const ConversationSearchHit& hit : hits) {
    std::string snippet = hit.snippet;
    std::replace(snippet.begin(), snippet.end(), '\n', ' ');
    out += fmt::format("\n- `{}` · {} · agent={}\n  {}", hit.conv_id, hit.title.empty() ? "(无标题)" : hit.title,
                       hit.agent_id, snippet);
  }
  return out;
}

}  // namespace zelt::conversation_fts
