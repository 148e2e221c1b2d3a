#include "ai/ingress/mentioned_path.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

#include "ai/ingress/path_correction.hpp"
#include "base/utf8.hpp"

namespace zelt::ingress {

namespace {

namespace fs = std::filesystem;

// ".git", ".next", ".venv" and ".zelt-agent" belong here too; they are hidden entries already.
constexpr std::array<std::string_view, 7> kNeverDescended = {"dist",  "target", "vendor",     "node_modules",
                                                             "build", "venv",   "__pycache__"};

std::string listed_form(const fs::path& relative) {
  std::string text = base::decode_utf8_lossy(relative.generic_string());
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

}  // namespace

std::optional<std::vector<std::string>> list_project_files_for_mentions(const fs::path& root) {
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::nullopt;
  std::vector<std::string> files;
  std::vector<std::pair<fs::path, std::size_t>> stack = {{root, 0}};
  while (!stack.empty()) {
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    if (depth > kMentionedPathMaxDepth) return std::nullopt;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (files.size() >= kMentionedPathMaxFiles) return std::nullopt;
      const fs::directory_entry& entry = *it;
      const std::string name = entry.path().filename().string();
      if (name.starts_with('.')) continue;
      // The entry itself (lstat): a link to a folder or a file is never followed.
      const fs::file_status status = entry.symlink_status(ec);
      if (ec) return std::nullopt;
      if (fs::is_symlink(status)) continue;
      if (fs::is_directory(status)) {
        if (std::find(kNeverDescended.begin(), kNeverDescended.end(), name) == kNeverDescended.end())
          stack.emplace_back(entry.path(), depth + 1);
      } else if (fs::is_regular_file(status)) {
        files.push_back(listed_form(entry.path().lexically_relative(root)));
      }
    }
    if (ec) return std::nullopt;
  }
  return files;
}

std::optional<std::string> resolve_mentioned_path(std::string_view mentioned, const fs::path& project_root) {
  const auto files = list_project_files_for_mentions(project_root);
  if (!files) return std::nullopt;
  return suggest_path_correction(mentioned, *files);
}

}  // namespace zelt::ingress
