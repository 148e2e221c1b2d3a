#include "ai/tasks/bounded_line_file.hpp"

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"

namespace zelt::tasks {

bool keep_last_lines_past(const std::filesystem::path& file, std::uintmax_t max_bytes, std::size_t kept_lines) {
  std::error_code size_error;
  const auto size = std::filesystem::file_size(file, size_error);
  if (size_error || size <= max_bytes) return false;
  const auto bytes = base::read_file_bytes(file);
  if (!bytes || !*bytes) return false;
  std::vector<std::string_view> lines;
  std::string_view rest = **bytes;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    lines.push_back(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  const std::size_t first = lines.size() > kept_lines ? lines.size() - kept_lines : 0;
  std::string kept;
  for (std::size_t i = first; i < lines.size(); ++i) {
    kept.append(lines[i]);
    kept.push_back('\n');
  }
  return base::atomic_write_str(file, kept).has_value();
}

}  // namespace zelt::tasks
