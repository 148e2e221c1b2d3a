#include "ai/tool_catalog/execute/instruction_file_guard.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "ai/config/folder_authorisation.hpp"
#include "base/file_bytes.hpp"
#include "base/hash.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 3> kInstructionFileNames = {"AGENT.md", "AGENTS.md", "CLAUDE.md"};
constexpr std::size_t kMaxLines = 100;
constexpr std::size_t kMaxBytes = 12288;
constexpr std::size_t kShownChars = 4000;

// The hash of the text last on disk after the agent's write, by canonical path.
struct WriteRecord {
  std::mutex mu;
  std::map<std::string, std::uint64_t> hashes;  // guarded by mu
};

WriteRecord& write_record() {
  // Never destroyed, like every process-wide object a detached tool thread may reach at exit.
  static auto* record = new WriteRecord;
  return *record;
}

std::string record_key(const fs::path& path) { return config::canonicalize_allowing_missing(path).string(); }

bool governed(const fs::path& path, const std::optional<fs::path>& root) {
  return instruction_file_name(path) && is_in_project_root(path, root);
}

// Lines split at line feeds; a final line feed starts no further line.
std::size_t line_count(std::string_view text) {
  if (text.empty()) return 0;
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? feeds : feeds + 1;
}

}  // namespace

std::optional<std::string_view> instruction_file_name(const fs::path& path) {
  const std::string name = path.filename().string();
  for (std::string_view known : kInstructionFileNames) {
    if (name == known) return known;
  }
  return std::nullopt;
}

bool is_in_project_root(const fs::path& path, const std::optional<fs::path>& root) {
  if (!root) return false;
  return config::canonicalize_allowing_missing(path).parent_path() == config::canonicalize_allowing_missing(*root);
}

std::optional<std::string> check_instruction_file_write(const fs::path& path, const std::optional<fs::path>& project_root,
                                                        const std::optional<std::string>& content) {
  if (!governed(path, project_root)) return std::nullopt;
  std::error_code ec;
  if (instruction_file_name(path) == "AGENT.md" && !fs::exists(path, ec))
    return "❌ 不要新建 `AGENT.md`（历史名，只读）。项目指令文件请用 `AGENTS.md`；项目里已有 `CLAUDE.md` 时就更新它，两者只维护一个。";
  if (content) {
    const std::size_t lines = line_count(*content);
    if (lines > kMaxLines || content->size() > kMaxBytes)
      return fmt::format(
          "❌ 项目指令文件过大（{} 行 / {} 字节，上限 {} 行 / {} 字节）。它每轮都会进系统提示，臃肿等于每轮多花钱。"
          "请**重写一份精简版**（只留：项目简介与栈、目录结构、构建与测试命令、约定、常见工作流），不要在上面追加。",
          lines, content->size(), kMaxLines, kMaxBytes);
  }
  const auto on_disk = base::read_file_bytes(path);
  if (!on_disk || !*on_disk || !base::is_valid_utf8(**on_disk)) return std::nullopt;
  const std::string& text = **on_disk;
  const std::uint64_t hash = base::text_hash_key(text);
  const std::string key = record_key(path);
  {
    auto& record = write_record();
    std::lock_guard lock(record.mu);
    auto it = record.hashes.find(key);
    if (it == record.hashes.end() || it->second == hash) return std::nullopt;
    it->second = hash;
  }
  const bool cut = base::count_chars(text) > kShownChars;
  return fmt::format(
      "❌ 这个文件在你上次写入之后**被改动过**（用户手改或别的工具写的）。直接覆盖会把那些改动抹掉。请**在下面这份现状之上**"
      "做修改（或先 read_file 取全文），再写一次：\n─── 当前磁盘内容 ───\n{}{}",
      base::prefix_chars(text, kShownChars), cut ? "\n…（截断，完整内容请 read_file）" : "");
}

void record_instruction_file_write(const fs::path& path, const std::optional<fs::path>& project_root,
                                   std::string_view text_on_disk) {
  if (!governed(path, project_root)) return;
  const std::uint64_t hash = base::text_hash_key(text_on_disk);
  const std::string key = record_key(path);
  auto& record = write_record();
  std::lock_guard lock(record.mu);
  record.hashes[key] = hash;
}

}  // namespace zelt::tools
