#include "base/record/json_lines.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/private_folders.hpp"
#include "base/record/record.hpp"
#include "base/record/state_file.hpp"

namespace zelt::record {
namespace fs = std::filesystem;

Result<void> append_line(const fs::path& file, std::string_view line, JournalSync sync) {
  if (line.find_first_of("\r\n") != std::string_view::npos)
    return std::unexpected(Error("journal line holds a line break"));
  if (file.has_parent_path()) ZELT_TRY(base::create_private_folders(file.parent_path()));

  std::string record;
  record.reserve(line.size() + 1);
  record.append(line).push_back('\n');

  int fd;
  do {
    fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(os_error(errno));

  Result<void> result;
  // One write carries the whole line, which keeps lines of concurrent appenders apart; a short
  // write (disk full, signal) is finished rather than left as half a line.
  std::string_view left(record);
  while (!left.empty()) {
    ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      result = std::unexpected(os_error(errno));
      break;
    }
    if (n == 0) {
      result = std::unexpected(Error("failed to write whole buffer"));
      break;
    }
    left.remove_prefix(static_cast<std::size_t>(n));
  }
  if (result && sync == JournalSync::Data && ::fdatasync(fd) != 0)
    result = std::unexpected(os_error(errno));
  if (::close(fd) != 0 && result) result = std::unexpected(os_error(errno));
  return result;
}

Result<void> append_json_line(const fs::path& file, const nlohmann::json& value,
                              JournalSync sync) {
  std::string text = ZELT_TRY(json_text(value, JsonLayout::Compact));
  return append_line(file, text, sync);
}

Result<void> append_json_line(const fs::path& file, const nlohmann::ordered_json& value,
                              JournalSync sync) {
  std::string text = ZELT_TRY(json_text(value, JsonLayout::Compact));
  return append_line(file, text, sync);
}

fs::path rotated_journal_path(const fs::path& file) {
  fs::path p = file;
  p += ".1";
  return p;
}

Result<bool> rotate_journal(const fs::path& file, std::uintmax_t max_bytes,
                            const fs::path& rotated) {
  std::error_code ec;
  std::uintmax_t size = fs::file_size(file, ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) return false;
    return std::unexpected(Error(ec.message()));
  }
  if (size <= max_bytes) return false;
  fs::rename(file, rotated, ec);
  if (ec) return std::unexpected(Error(ec.message()));
  return true;
}

Result<ReplayReport> read_lines(const fs::path& file, const LineVisitor& visit) {
  ReplayReport report;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    int err = errno;
    std::error_code ec;
    if (!fs::exists(file, ec) && !ec) return report;
    return std::unexpected(os_error(err ? err : EIO));
  }
  std::string line;
  for (std::size_t number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    if (auto r = visit(line); !r) {
      report.skipped.push_back({number, r.error().message});
      continue;
    }
    ++report.replayed;
  }
  if (in.bad()) return std::unexpected(Error("read failed"));
  return report;
}

Result<ReplayReport> replay_json_lines(const fs::path& file, const JournalVisitor& visit) {
  return read_lines(file, [&](std::string_view line) -> Result<void> {
    // The record engine's reader, so a skipped line is reported in the program's wording with its
    // column (the line number is the journal's).
    const nlohmann::json value = ZELT_TRY(parse_json(line));
    return visit(value);
  });
}

}  // namespace zelt::record
