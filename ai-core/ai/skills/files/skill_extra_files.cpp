#include "ai/skills/files/skill_extra_files.hpp"

#include <algorithm>
#include <system_error>

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::skills {

namespace {
constexpr int kMaxDepth = 4;

void list_files(const std::filesystem::path& base, const std::filesystem::path& folder, int depth,
                std::vector<std::string>& out) {
  // The cap also ends a loop of links to folders.
  if (depth > kMaxDepth) return;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const std::filesystem::path& path = it->path();
    const std::string name = base::decode_utf8_lossy(path.filename().string());
    if (name.starts_with('.') && name != ".gitkeep") continue;
    std::error_code kind_ec;
    // Judged by the target: a link to a folder is descended into.
    if (std::filesystem::is_directory(path, kind_ec)) {
      list_files(base, path, depth + 1, out);
      continue;
    }
    if (base::ascii_iequals(name, "SKILL.md")) continue;
    // Compared as paths: an entry outside `base` is never listed.
    const std::filesystem::path relative = path.lexically_relative(base);
    if (relative.empty() || *relative.begin() == "..") continue;
    out.push_back(base::decode_utf8_lossy(relative.string()));
  }
}

}  // namespace

std::vector<std::string> list_skill_files(const std::filesystem::path& skill_dir) {
  std::vector<std::string> out;
  list_files(skill_dir, skill_dir, 0, out);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace zelt::skills
