// Rotation of a log file that has grown too large: the whole file is copied aside to its "log.1"
// copy and the file itself is cut to about its last 5 MiB, starting after a line break.
//
// Several processes append to the same files. Appenders hold a shared flock on the file while
// they write (`append_log_bytes`); rotation holds an exclusive one and checks the size again
// under it, so a line is never written between the read and the truncation of a rotation (and
// lost), and two processes that both see a large file rotate it once. The lock is taken on the
// log file itself: rotation cuts the file in place, so its identity never changes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace zelt::log {

struct RotationLimits {
  std::uint64_t max_bytes = 10'485'760;   // rotate when the size exceeds this
  std::uint64_t keep_bytes = 5'242'880;   // keep about this much of the end
  std::uint64_t search_bytes = 4'096;     // look this far for a line break to cut after
};

// Receives one complete line (with its line feed) for the standard error stream.
using ErrorLineSink = std::function<void(std::string_view line)>;

// The rotation copy: `log_path` with its extension replaced by "log.1".
std::filesystem::path rotation_copy_path(const std::filesystem::path& log_path);

// Rotates `log_path` when its size exceeds `limits.max_bytes` (requires keep_bytes <= max_bytes):
// copies it to `rotation_copy_path` (replacing an older copy), then keeps the bytes after the first
// line feed among the `search_bytes` that begin `keep_bytes` before the end (exactly the last
// `keep_bytes` when there is none there). A missing file, or one within the limit, is left alone.
// A failed copy is reported as "zelt-agent: 日志轮转备份失败（继续截断）: <error>" and the cut
// goes on; a failed cut as "zelt-agent: 日志截断失败: <error>" (the file may then be shorter).
// Reports go to `report` (standard error when empty). Waits for appenders of any process that
// are writing at that moment. Any thread.
void rotate_log_file(const std::filesystem::path& log_path, const RotationLimits& limits = {},
                     const ErrorLineSink& report = {});

// Writes `line` to the standard error stream in one write.
void write_error_line(std::string_view line);

}  // namespace zelt::log
