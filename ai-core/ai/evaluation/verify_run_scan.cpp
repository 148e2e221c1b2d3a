#include "ai/evaluation/verify_run_scan.hpp"

#include <initializer_list>
#include <string>
#include <system_error>

#include "base/text_case.hpp"

namespace zelt::evaluation {

std::optional<std::pair<std::uint64_t, std::filesystem::path>> dated_subfolder(const ListedEntry& entry) {
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(entry.path, ec);
  if (ec || !folder) return std::nullopt;
  return std::pair{entry.last_write, entry.path};
}

bool is_failure_line(std::string_view line) {
  const std::string lower = base::ascii_lower(line);
  for (std::string_view word : {"failed", "panic"})
    if (lower.find(word) != std::string::npos) return true;
  if (lower.starts_with("error")) return true;
  for (std::string_view word : {"assertion", "预期", "失败"})
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

}  // namespace zelt::evaluation
