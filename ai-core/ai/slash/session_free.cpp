#include "ai/slash/session_free.hpp"

#include <fmt/format.h>

#include "ai/conversation_fts/conversation_search.hpp"
#include "ai/conversation_fts/fts_index.hpp"
#include "base/utf8.hpp"

namespace zelt::slash {

namespace {
constexpr std::size_t kSearchLimit = 8;
}  // namespace

std::string run_search_command(std::string_view query, std::optional<std::string_view> agent_id,
                               std::optional<std::string_view> project_root) {
  const std::string_view trimmed = base::trim_unicode_space(query);
  if (trimmed.empty()) return "用法：/search <关键词>";
  conversation_fts::ensure_fts_ready();
  auto hits = conversation_fts::search_conversations(conversation_fts::fts_db_path(), trimmed, agent_id, project_root,
                                                     kSearchLimit);
  if (!hits) return fmt::format("会话搜索失败: {}", hits.error().message);
  return conversation_fts::render_search_hits(trimmed, *hits);
}

}  // namespace zelt::slash
