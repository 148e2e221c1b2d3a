#include "ai/web_console/ui_journal.hpp"

#include <mutex>
#include <optional>

#include "ai/conversation/conversation_meta.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::web_console {

namespace {

std::mutex& journal_mutex() {
  static std::mutex mu;
  return mu;
}

std::optional<std::filesystem::path> journal_file(std::string_view id) {
  if (id.empty()) return std::nullopt;
  return conversation::conversation_side_file(id, ".ui.jsonl");
}

// The journal's text; nothing when it is missing, unreadable or not UTF-8. The caller holds the lock.
std::optional<std::string> journal_text(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return std::nullopt;
  return std::move(**bytes);
}

// Each trimmed non-empty line of `text`, read as a message or nothing.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = base::trim_unicode_space(text.substr(0, end));
    if (!line.empty()) {
      auto message = chat::ui_message_from_json(line);
      if (!visit(message ? std::optional<chat::UiMessage>(std::move(*message)) : std::nullopt)) return;
    }
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<chat::UiMessage> read_ui_journal(std::string_view conversation_id) {
  std::vector<chat::UiMessage> out;
  const auto path = journal_file(conversation_id);
  if (!path) return out;
  std::lock_guard lock(journal_mutex());
  const auto text = journal_text(*path);
  if (!text) return out;
  for_each_line(*text, [&](std::optional<chat::UiMessage> m) {
    if (!m) return false;
    out.push_back(std::move(*m));
    return true;
  });
  return out;
}

std::size_t merge_ui_journal(std::string_view conversation_id, std::vector<chat::UiMessage>& messages) {
  if (conversation_id.empty()) return 0;
  std::set<std::string, std::less<>> ids;
  for (const auto& m : messages) ids.insert(m.msg_id);
  std::size_t added = 0;
  for (auto& m : read_ui_journal(conversation_id)) {
    if (!ids.insert(m.msg_id).second) continue;
    messages.push_back(std::move(m));
    ++added;
  }
  return added;
}

std::string filter_ui_message_lines(std::string_view text, const std::set<std::string, std::less<>>& removed_ids) {
  std::string kept;
  for_each_line(text, [&](std::optional<chat::UiMessage> m) {
    if (m && !removed_ids.contains(m->msg_id)) kept += record::to_text_compact(*m) + "\n";
    return true;
  });
  return kept;
}

void compact_ui_journal(std::string_view conversation_id, const std::set<std::string, std::less<>>& saved_ids) {
  const auto path = journal_file(conversation_id);
  if (!path) return;
  std::lock_guard lock(journal_mutex());
  const auto text = journal_text(*path);
  if (!text) return;
  const std::string kept = filter_ui_message_lines(*text, saved_ids);
  std::error_code ec;
  if (kept.empty())
    std::filesystem::remove(*path, ec);
  else
    (void)base::atomic_write_str(*path, kept);
}

void remove_ui_journal(std::string_view conversation_id) {
  const auto path = journal_file(conversation_id);
  if (!path) return;
  std::lock_guard lock(journal_mutex());
  std::error_code ec;
  std::filesystem::remove(*path, ec);
}

}  // namespace zelt::web_console
