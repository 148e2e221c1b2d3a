#include "base/path_names.hpp"

#include <system_error>

#include "base/utf8.hpp"

namespace zelt::base {
namespace fs = std::filesystem;

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Lexically normal form without the empty last component a trailing separator leaves.
fs::path normal_absolute(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  fs::path normal = abs.lexically_normal();
  if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
  return normal;
}

}  // namespace

bool path_starts_with(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (auto r = prefix.begin(); r != prefix.end(); ++r, ++p) {
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Result<std::string> checked_path_component(std::string_view text) {
  if (text.empty()) return std::unexpected(Error("名称不能为空"));
  if (text == "." || text == "..")
    return std::unexpected(Error::format("名称不能是 \"{}\"", text));
  if (!is_valid_utf8(text)) return std::unexpected(Error("名称不是有效的 UTF-8 文本"));
  bool bad_separator = false, bad_control = false;
  for_each_code_point(text, [&](char32_t c) {
    if (c == U'/' || c == U'\\') bad_separator = true;
    if (is_control(c)) bad_control = true;
  });
  if (bad_separator) return std::unexpected(Error("名称不能包含路径分隔符 \"/\" 或 \"\\\""));
  if (bad_control) return std::unexpected(Error("名称不能包含控制字符"));
  return std::string(text);
}

std::string portable_name_chars(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t taken = 0; at < text.size() && taken < max_chars; ++taken) {
    const Utf8Step step = decode_utf8_at(text, at);
    const char32_t c = step.code_point;
    const bool portable = step.valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                                         (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_');
    out.push_back(portable ? static_cast<char>(c) : '_');
    at += step.length;
  }
  return out;
}

Result<fs::path> child_path(const fs::path& root, std::string_view name) {
  std::string checked = ZELT_TRY(checked_path_component(name));
  return root / checked;
}

bool is_inside_root(const fs::path& path, const fs::path& root) {
  return path_starts_with(normal_absolute(path), normal_absolute(root));
}

bool is_inside_root_on_disk(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(normal_absolute(path), ec);
  if (ec) return false;
  fs::path r = fs::weakly_canonical(normal_absolute(root), ec);
  if (ec) return false;
  return path_starts_with(normal_absolute(p), normal_absolute(r));
}

}  // namespace zelt::base
