#include "memory/spill/tool_result_spill.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/hash.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "memory-store/spills.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"

namespace zelt::memory {

namespace fs = std::filesystem;

namespace {

SpillOutcome outcome(std::string text, std::size_t chars) {
  const std::size_t kept = base::count_chars(text);
  return SpillOutcome{std::move(text), chars > kept ? chars - kept : 0};
}

SpillOutcome plain_cut(std::string_view content, std::size_t chars, std::size_t limit, bool english) {
  std::string text(base::prefix_chars(content, limit));
  text += english ? "\n…(truncated)" : "\n…(已截断)";
  return outcome(std::move(text), chars);
}

// The hash the store keeps the spill under: of the content after the installed redactor.
std::string stored_content_hash(std::string_view content) {
  const memory_store::MemoryRedactor* redact = memory_store::process_memory_redactor().get();
  return base::sha256_hex(redact ? (*redact)(content) : std::string(content));
}

}  // namespace

std::size_t count_text_lines(std::string_view text) {
  if (text.empty()) return 0;
  const auto feeds = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  return text.back() == '\n' ? feeds : feeds + 1;
}

SpillOutcome spill_tool_result(const config::MemorySettings& settings, std::string_view agent_id,
                               std::string_view tool_name, std::string_view content, std::size_t limit,
                               std::size_t floor, bool english) {
  const std::size_t chars = base::count_chars(content);
  if (chars <= std::max(limit, floor) || !settings.enabled || base::trim_unicode_space(tool_name) == "memory_fetch")
    return SpillOutcome{std::string(content), 0};

  const std::size_t lines = count_text_lines(content);
  const std::size_t head_budget = limit > 129 ? limit / 2 : 64;
  const std::size_t tail_budget = limit / 6 >= 33 ? limit / 6 : 32;
  const std::size_t head_n = std::min({chars, head_budget, std::size_t{1024}});
  const std::size_t tail_n = std::min({chars - head_n, tail_budget, std::size_t{512}});
  const std::size_t omitted = chars - head_n - tail_n;
  const std::string_view head = base::prefix_chars(content, head_n);
  const std::string_view tail = base::suffix_chars(content, tail_n);

  auto backend = memory_backend_from_config();
  if (!backend) return plain_cut(content, chars, limit, english);
  const std::string summary = fmt::format("{}\n…（共 {} 字符）", head, chars);
  auto id = memory_add_spill(*backend, agent_id, tool_name, summary, content);
  if (!id) return plain_cut(content, chars, limit, english);
  const std::string hash = stored_content_hash(content);

  std::string omitted_part, tail_part;
  if (omitted > 0)
    omitted_part = english ? fmt::format("…({} chars omitted in the middle)\n", omitted)
                           : fmt::format("…（中间省略 {} 字符）\n", omitted);
  if (tail_n > 0)
    tail_part = english ? fmt::format("Last {} chars of body:\n{}\n", tail_n, tail)
                        : fmt::format("正文末 {} 字符:\n{}\n", tail_n, tail);
  std::string note =
      english ? fmt::format("[tool result spilled · memory_id={0} · hash={1} · {2} chars / {3} bytes / {4} lines]\n"
                            "First {5} chars of body:\n{6}\n{7}{8}"
                            "Continue with memory_fetch(memory_id={0}) (fallback hash={1}); if still too long, read "
                            "the source file in offset/limit chunks with read_file.",
                            *id, hash, chars, content.size(), lines, head_n, head, omitted_part, tail_part)
              : fmt::format("[工具结果已外置 · memory_id={0} · hash={1} · {2} 字符 / {3} 字节 / {4} 行]\n"
                            "正文首 {5} 字符:\n{6}\n{7}{8}"
                            "续读：调用 memory_fetch(memory_id={0}) 取回全文（memory_id 失效时用 hash={1} 兜底）；"
                            "仍过长则用 read_file offset/limit 按行分段读源文件。",
                            *id, hash, chars, content.size(), lines, head_n, head, omitted_part, tail_part);
  if (base::count_chars(note) < chars) return outcome(std::move(note), chars);
  return plain_cut(content, chars, limit, english);  // the stored spill stays
}

Result<std::string> memory_fetch_body(const nlohmann::json& arguments) {
  const MemoryBackend backend = ZELT_TRY(memory_backend_from_config());
  const auto id_member = arguments.is_object() ? arguments.find("memory_id") : arguments.end();
  if (arguments.is_object() && id_member != arguments.end() && id_member->is_number_integer() &&
      !(id_member->is_number_unsigned() && id_member->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    const std::int64_t id = id_member->get<std::int64_t>();
    auto spill = memory_fetch_spill(backend, id);
    if (!spill) {
      const std::string& error = spill.error().message;
      if (error.find("no rows") != std::string::npos)
        return std::unexpected(Error::format(
            "memory_id={} 不存在或已过期。请从上下文中「当前会话已读取文件」清单获取正确的 memory_id，或直接重新 "
            "read_file 获取最新内容。（原始错误: {}）",
            id, error));
      return std::unexpected(std::move(spill).error());
    }
    if (!spill->stamp) return std::move(spill->content);
    const memory_store::FileStamp& stored = *spill->stamp;
    const fs::path path(stored.path);
    std::error_code ec;
    std::optional<memory_store::FileStamp> now;
    const auto modified = fs::last_write_time(path, ec);
    if (!ec) {
      const auto size = fs::file_size(path, ec);
      if (!ec) now = memory_store::file_stamp(path, modified, size);
    }
    std::string warning;
    if (now) {
      if (now->mtime_ns != stored.mtime_ns || now->len != stored.len)
        warning = fmt::format("⚠️ 注意：`{}` 在上述内容外置**之后已被修改**，下面是**旧快照**；需要最新内容请重新 read_file。",
                              stored.path);
    } else if (path.is_absolute()) {
      warning = fmt::format("⚠️ 注意：`{}` 现在**不存在**（或无法读取），以下是外置时的快照。", stored.path);
    }
    if (warning.empty()) return std::move(spill->content);
    return warning + "\n\n" + spill->content;
  }
  const auto hash_member = arguments.is_object() ? arguments.find("hash") : arguments.end();
  if (arguments.is_object() && hash_member != arguments.end() && hash_member->is_string()) {
    const std::string hash(base::trim_unicode_space(hash_member->get_ref<const std::string&>()));
    if (!hash.empty()) {
      auto content = memory_fetch_spill_by_hash(backend, hash);
      if (!content) return std::unexpected(Error::format("hash={} 未找到对应外置结果，请改用 memory_id 或重新执行工具", hash));
      return std::move(*content);
    }
  }
  return std::unexpected(Error("缺少 `memory_id`（或 `hash`）。"));
}

}  // namespace zelt::memory
