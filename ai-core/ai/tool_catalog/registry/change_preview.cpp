#include "ai/tool_catalog/registry/change_preview.hpp"

#include <vector>

#include "base/file_bytes.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

constexpr std::size_t kMaxDiffLines = 2000;

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

void add(std::string& out, char mark, std::string_view line) {
  out += mark;
  out += line;
  out += '\n';
}

PendingChangePreview make_preview(std::string_view tool, const std::filesystem::path& path, std::string current,
                                  std::string updated, std::optional<std::uint64_t> occurrences) {
  PendingChangePreview preview;
  preview.created_at_ms = base::unix_time_millis();
  preview.id = "chg-" + std::to_string(preview.created_at_ms);
  preview.tool = std::string(tool);
  preview.path = path.string();
  preview.diff = line_diff(current, updated);
  preview.old_text = std::move(current);
  preview.new_text = std::move(updated);
  preview.occurrences = occurrences;
  return preview;
}

}  // namespace

std::string line_diff(std::string_view old_text, std::string_view new_text) {
  const auto a = split_lines(old_text);
  const auto b = split_lines(new_text);
  std::string out;
  if (a.size() > kMaxDiffLines || b.size() > kMaxDiffLines) {
    for (auto line : a) add(out, '-', line);
    for (auto line : b) add(out, '+', line);
    return out;
  }
  // Longest common subsequence of lines, from the ends.
  std::vector<std::vector<std::uint32_t>> common(a.size() + 1, std::vector<std::uint32_t>(b.size() + 1, 0));
  for (std::size_t i = a.size(); i-- > 0;)
    for (std::size_t j = b.size(); j-- > 0;)
      common[i][j] = a[i] == b[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i] == b[j]) {
      add(out, ' ', a[i]);
      ++i, ++j;
    } else if (common[i + 1][j] >= common[i][j + 1]) {
      add(out, '-', a[i++]);
    } else {
      add(out, '+', b[j++]);
    }
  }
  for (; i < a.size(); ++i) add(out, '-', a[i]);
  for (; j < b.size(); ++j) add(out, '+', b[j]);
  return out;
}

std::string read_text_or_empty(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes || !base::is_valid_utf8(**bytes)) return {};
  return std::move(**bytes);
}

PendingChangePreview build_edit_change_preview(std::string_view tool, const std::filesystem::path& path,
                                               std::string current, std::string updated,
                                               std::uint64_t occurrences) {
  return make_preview(tool, path, std::move(current), std::move(updated), occurrences);
}

PendingChangePreview build_write_change_preview(std::string_view tool, const std::filesystem::path& path,
                                                std::string content) {
  return make_preview(tool, path, read_text_or_empty(path), std::move(content), std::nullopt);
}

}  // namespace zelt::tools
