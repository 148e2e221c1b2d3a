#include "memory/context/compaction_markers.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "ai/conversation_fts/archives.hpp"
#include "base/text_truncate.hpp"
#include "log/log.hpp"

namespace zelt::context {

namespace {

constexpr std::string_view kCompactionMarkersLog = "ai.compact";

// The text without an earlier truncation marker line: what stands before the marker and what
// follows the line break ending it (nothing when that line has none).
std::string without_old_marker(std::string_view text) {
  auto at = text.find(kTruncatedMarkZh);
  if (at == std::string_view::npos) at = text.find(kTruncatedMarkEn);
  if (at == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, at));
  const auto line_end = text.find('\n', at + 1);
  if (line_end != std::string_view::npos) out.append(text.substr(line_end + 1));
  return out;
}

bool is_spilled(std::string_view text) {
  return text.find(kSpilledMarkZh) != std::string_view::npos || text.find(kSpilledMarkEn) != std::string_view::npos;
}

}  // namespace

std::string truncation_marker(std::size_t limit, std::size_t full, bool english) {
  return english ? fmt::format("\n…(tool output truncated to {} chars, original {} chars)\n", limit, full)
                 : fmt::format("\n…（工具输出已裁剪至 {} 字符，原文共 {} 字符）\n", limit, full);
}

bool is_already_compacted(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kMarks{kSpilledMarkZh, kSpilledMarkEn, "已裁剪至",
                                                          "truncated to",  "…(已截断)",  "…(truncated)"};
  return std::ranges::any_of(kMarks, [&](std::string_view mark) { return text.find(mark) != std::string_view::npos; });
}

void truncate_tool_results(std::vector<chat::ChatMessage>& messages, std::size_t limit, bool english,
                           const std::optional<ArchiveIdentity>& identity, bool protect, std::size_t window_start) {
  std::size_t truncated = 0;
  std::size_t skipped = 0;
  std::size_t longest = 0;
  std::vector<std::string> saved;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    auto& message = messages[i];
    const std::string* text = message.role == "tool" ? message.content_text() : nullptr;
    if (!text || is_spilled(*text)) continue;
    std::string working = without_old_marker(*text);
    const std::size_t full = base::count_chars(working);
    const bool web = message.name && (*message.name == "web_search" || *message.name == "fetch_url");
    const std::size_t f = web ? std::max<std::size_t>(limit, 4000) : limit;
    if (full <= f) continue;
    if (protect && i >= window_start) {
      ++skipped;
      continue;
    }
    const std::size_t head = f * 2 / 5;
    std::string cut(base::prefix_chars(working, head));
    cut += truncation_marker(f, full, english);
    cut += base::suffix_chars(working, f - head);
    message.content = std::move(cut);
    ++truncated;
    longest = std::max(longest, full);
    if (identity) saved.push_back(std::move(working));
  }
  if (truncated == 0) return;
  bool archived = false;
  if (identity && !saved.empty())
    archived = conversation_fts::archive_before_trimming(identity->conversation_id, identity->agent_id,
                                                         identity->project_root, identity->title, saved)
                   .has_value();
  const std::string scope =
      protect ? fmt::format("阶段 1：窗外裁 {} 条、窗内本该裁 {} 条已跳过（窗起点={}）", truncated, skipped, window_start)
              : std::string("阶段 2：窗内也裁");
  log::info(kCompactionMarkersLog, fmt::format("裁剪超长工具结果 {} 条（阈值 {} 字符，最长原文 {} 字符）{}；{}", truncated, limit, longest,
                                 archived ? "，原文已归档（可检索找回）" : "", scope));
}

void dedupe_repeated_tool_result(std::vector<chat::ChatMessage>& messages) {
  for (auto& message : messages) {
    if (message.role != "tool") continue;
    const std::string* text = message.content_text();
    if (text && text->find(kDuplicateResultNote) != std::string::npos)
      message.content = std::string(kDuplicateResultReplacement);
  }
}

}  // namespace zelt::context
