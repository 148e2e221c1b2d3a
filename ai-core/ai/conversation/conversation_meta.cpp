#include "ai/conversation/conversation_meta.hpp"

#include <ctime>
#include <string>

#include <nlohmann/json.hpp>

#include "ai/config/folder_authorisation.hpp"
#include "base/paths.hpp"
#include "base/text_truncate.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::conversation {
namespace {

constexpr std::size_t kTitleChars = 30;

std::string_view trim_trailing_separators(std::string_view text) {
  while (!text.empty() && (text.back() == '/' || text.back() == '\\')) text.remove_suffix(1);
  return text;
}

std::string_view trim_blanks(std::string_view text) {
  return base::is_valid_utf8(text) ? base::trim_unicode_space(text) : text;
}

}  // namespace

std::filesystem::path conversations_dir() { return base::data_path("ai/conversations"); }

bool is_valid_conversation_id(std::string_view id) {
  if (id.empty() || id == "." || id == ".." || id == "index") return false;
  for (char c : id) {
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::optional<std::filesystem::path> conversation_snapshot_path(std::string_view id) {
  return conversation_side_file(id, ".json");
}

std::optional<std::filesystem::path> conversation_side_file(std::string_view id,
                                                            std::string_view suffix) {
  if (!is_valid_conversation_id(id)) return std::nullopt;
  return conversations_dir() / (std::string(id) + std::string(suffix));
}

ConversationMeta new_conversation_meta(std::string_view agent_id,
                                       std::optional<std::string_view> project_root,
                                       std::optional<std::string_view> title,
                                       std::optional<std::int64_t> now_secs) {
  ConversationMeta meta;
  const std::int64_t now = now_secs ? *now_secs : static_cast<std::int64_t>(base::unix_now_secs());
  meta.created_at = now;
  meta.updated_at = now;
  meta.title = std::string(kUntitledConversation);
  if (title) {
    const std::string_view trimmed = trim_blanks(*title);
    if (!trimmed.empty()) {
      std::string one_line = base::decode_utf8_lossy(trimmed);
      for (char& c : one_line) {
        if (c == '\n') c = ' ';
      }
      meta.title = base::cut_chars(one_line, kTitleChars, "…");
    }
  }
  meta.project_root = project_root ? normalize_project_root(*project_root) : std::string();
  meta.id = base::uuid_v4();
  meta.agent_id = std::string(agent_id);
  return meta;
}

std::string normalize_project_root(std::string_view root) {
  const std::string_view trimmed = trim_trailing_separators(trim_blanks(root));
  if (trimmed.empty()) return {};
  const std::string canonical = config::canonical_path_string(std::filesystem::path(std::string(trimmed)));
  return std::string(trim_trailing_separators(canonical));
}

Result<Head> head_from_json(std::string_view text) { return record::from_text<Head>(text); }

std::optional<TopicEntry> topic_entry(std::string_view id, std::span<const ConversationMeta> entries) {
  for (const ConversationMeta& entry : entries) {
    if (entry.id != id) continue;
    std::string date;
    const auto when = static_cast<std::time_t>(entry.updated_at);
    std::tm utc{};
    char text[32];
    if (::gmtime_r(&when, &utc) != nullptr && std::strftime(text, sizeof text, "%Y-%m-%d", &utc) > 0) date = text;
    return TopicEntry{entry.title, entry.id, std::move(date)};
  }
  return std::nullopt;
}

ZELT_RECORD_CODEC_DEFINE(ConversationMeta)
ZELT_RECORD_CODEC_DEFINE(Head)

}  // namespace zelt::conversation
