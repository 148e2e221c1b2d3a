#include "log/tail.hpp"

#include <optional>
#include <string_view>

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::log {
namespace {

bool read_whole_file(const std::filesystem::path& path, std::string& out) {
  Result<std::optional<std::string>> bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return false;
  out = std::move(**bytes);
  return true;
}

}  // namespace

std::vector<std::string> tail_lines(const std::filesystem::path& path, std::size_t n) {
  std::string text;
  if (!read_whole_file(path, text) || !base::is_valid_utf8(text)) return {};

  std::vector<std::string_view> lines;
  std::string_view rest = text;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
  }
  const std::size_t first = lines.size() > n ? lines.size() - n : 0;
  return {lines.begin() + static_cast<std::ptrdiff_t>(first), lines.end()};
}

}  // namespace zelt::log
