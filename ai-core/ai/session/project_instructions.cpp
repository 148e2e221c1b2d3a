#include "ai/session/project_instructions.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "ai/provider/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_whole(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

fs::path canonical_form(const fs::path& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return path.lexically_normal();
  return resolved.lexically_normal();
}

bool lies_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    // A trailing separator of the root is an empty last component.
    if (r->empty() && std::next(r) == root.end()) return true;
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> load_project_instructions(const std::optional<fs::path>& project_root) {
  if (!project_root) return std::nullopt;
  for (std::string_view name : kProjectInstructionFiles) {
    std::optional<std::string> bytes = read_whole(*project_root / name);
    if (!bytes) continue;
    std::string text = base::decode_utf8_lossy(*bytes);
    if (base::trim_unicode_space(text).empty()) continue;
    if (text.size() <= kProjectInstructionLimitBytes) return text;
    const std::string_view kept = provider::utf8_prefix(text, kProjectInstructionLimitBytes);
    return fmt::format("{}\n\n> 注：项目指令文件过大，已截断 {} 字节（上限 {}KB）。需要完整内容请用 read_file 读取该文件，或精简它。",
                       kept, text.size() - kept.size(), kProjectInstructionLimitBytes / 1024);
  }
  return std::nullopt;
}

bool is_project_instruction_path(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  for (std::string_view file : kProjectInstructionFiles)
    if (name == file) return true;
  return false;
}

bool project_instruction_file_exists(const fs::path& project_root) {
  for (std::string_view name : kProjectInstructionFiles) {
    std::error_code ec;
    const fs::path file = project_root / name;
    if (fs::is_regular_file(file, ec) && fs::file_size(file, ec) > 0 && !ec) return true;
  }
  return false;
}

bool touches_project_root(std::span<const std::string> paths, const fs::path& project_root) {
  const fs::path root = canonical_form(project_root);
  for (const std::string& text : paths) {
    if (text.empty()) continue;
    fs::path path(text);
    if (path.is_relative()) path = project_root / path;
    if (lies_within(canonical_form(path), root)) return true;
  }
  return false;
}

}  // namespace zelt::session
