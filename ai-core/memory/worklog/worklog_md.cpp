#include "memory/worklog/worklog_md.hpp"

#include <fstream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/path_names.hpp"
#include "base/paths.hpp"
#include "base/text_lines.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::memory {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader =
    "# 工作日志（AI 自动追加）\n"
    "> 每行 `- [时间] 结论 | 下一步 | 出处`。**只追加、不重写**；同一天同一件事只记一次。\n"
    "> 这是 AI 给自己下次接着干用的线，压了上下文或重启后靠它接上。\n"
    "\n";

std::string without_line_feeds(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch == '\n') ch = ' ';
  return out;
}

Result<void> append_text(const fs::path& path, std::string_view text) {
  std::error_code ec;
  if (path.has_parent_path()) {
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(Error(ec.message()));
  }
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return std::unexpected(Error(std::error_code(errno, std::generic_category()).message()));
  out << text;
  out.flush();
  if (!out) return std::unexpected(Error(std::error_code(errno, std::generic_category()).message()));
  return {};
}

void warn_write_failed(const fs::path& path, std::string_view error) {
  log::warn("ai.worklog", fmt::format("工作日志写入失败（{}）: {}", path.string(), error));
}

}  // namespace

fs::path worklog_md_path(const std::optional<fs::path>& project_root) {
  if (project_root) return *project_root / ".zelt-agent" / "worklog.md";
  return base::data_path("ai") / "worklog.md";
}

Result<fs::path> task_worklog_path(const std::optional<fs::path>& project_root, std::string_view task_id) {
  const std::string id = ZELT_TRY(base::checked_path_component(task_id));
  const fs::path tasks = project_root ? *project_root / ".zelt-agent" / "tasks" : base::data_path("ai") / "tasks";
  return tasks / id / "worklog.md";
}

bool append_worklog_md(const fs::path& path, const std::optional<fs::path>& project_root, std::string_view conclusion,
                       std::string_view next_step, std::string_view source, const base::WallClock& clock) {
  const std::string_view trimmed = base::trim_unicode_space(conclusion);
  if (trimmed.empty()) return false;
  std::string body = without_line_feeds(trimmed);
  if (const std::string_view next = base::trim_unicode_space(next_step); !next.empty())
    body += " | 下一步: " + without_line_feeds(next);
  if (const std::string_view from = base::trim_unicode_space(source); !from.empty())
    body += fmt::format(" | 出处: {}", from);

  const base::WallTime now = clock();
  const std::string day_prefix = "- [" + base::local_time_text(now, "%Y-%m-%d");
  if (auto existing = base::read_file_bytes(path); existing && *existing) {
    for (std::string_view line : base::split_text_lines(**existing)) {
      line = base::trim_unicode_space(line);
      if (line.starts_with(day_prefix) && line.find(body) != std::string_view::npos) return false;
    }
  }
  const std::string entry = fmt::format("- [{}] {}", base::local_time_text(now, "%Y-%m-%d %H:%M"), body);
  std::error_code ec;
  const bool existed = fs::exists(path, ec);
  std::string text;
  if (!existed && project_root) text += kHeader;
  text += entry;
  text += '\n';
  if (auto written = append_text(path, text); !written) {
    warn_write_failed(path, written.error().message);
    return false;
  }
  log::info("ai.worklog", fmt::format("工作日志 +1（{}）：{}", path.string(), base::prefix_chars(entry, 80)));
  return true;
}

bool append_task_worklog_md(const std::optional<fs::path>& project_root, std::string_view task_id,
                            std::string_view conclusion, std::string_view next_step, std::string_view source,
                            const base::WallClock& clock) {
  auto path = task_worklog_path(project_root, task_id);
  if (!path) {
    warn_write_failed(fs::path(base::decode_utf8_lossy(task_id)), path.error().message);
    return false;
  }
  return append_worklog_md(*path, project_root, conclusion, next_step, source, clock);
}

std::optional<std::string> read_file_tail(const fs::path& path, std::size_t max_bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  if (length < 0) return std::nullopt;
  const auto size = static_cast<std::size_t>(length);
  const std::size_t start = size > max_bytes ? size - max_bytes : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string bytes(size - start, '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return std::nullopt;
  std::string text = base::decode_utf8_lossy(bytes);
  if (size > max_bytes) {
    const std::size_t feed = text.find('\n');
    if (feed == std::string::npos) return std::nullopt;
    text.erase(0, feed + 1);
  }
  return text;
}

std::string worklog_tail_lines(const fs::path& path, std::size_t n) {
  const auto tail = read_file_tail(path, kWorklogTailBytes);
  if (!tail) return {};
  const std::vector<std::string_view> lines = base::split_text_lines(*tail);
  const std::size_t first = lines.size() > n ? lines.size() - n : 0;
  std::string out;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

std::optional<std::string> find_worklog_line(const fs::path& path, std::string_view needle, std::size_t max_bytes) {
  if (base::trim_unicode_space(needle).empty()) return std::nullopt;
  const auto tail = read_file_tail(path, max_bytes);
  if (!tail) return std::nullopt;
  const std::vector<std::string_view> lines = base::split_text_lines(*tail);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it)
    if (it->find(needle) != std::string_view::npos) return std::string(base::trim_unicode_space(*it));
  return std::nullopt;
}

}  // namespace zelt::memory
