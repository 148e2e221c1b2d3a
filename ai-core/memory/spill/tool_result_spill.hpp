// Long tool results go into memory and come back: `spill_tool_result` stores a result longer than
// the conversation can afford as a spill of the memory store and puts a short note in its place
// (id, hash, sizes, head and tail, how to fetch the rest); `memory_fetch_body` is the tool that
// fetches it back, by id with a check of the file it came from, or by hash. Lengths count
// characters (Unicode scalar values). Both open the memory backend anew at every call and run on
// the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ai/config/memory_settings.hpp"
#include "base/error.hpp"

namespace zelt::memory {

struct SpillOutcome {
  std::string text;
  std::uint64_t saved_chars = 0;
  bool operator==(const SpillOutcome&) const = default;
};

// The content unchanged when it holds at most max(limit, floor) characters, memory is off or the
// tool (trimmed) is "memory_fetch"; otherwise the spill note (Chinese, or English with
// `english`), or, when the backend or the store fails or the note is not shorter than the
// content, the first `limit` characters and "\n…(已截断)" / "\n…(truncated)". Never fails.
SpillOutcome spill_tool_result(const config::MemorySettings& settings, std::string_view agent_id,
                               std::string_view tool_name, std::string_view content, std::size_t limit,
                               std::size_t floor, bool english);

// The line count of a text: lines end at "\n" ("\r\n" is one break), a final "\n" starts none.
std::size_t count_text_lines(std::string_view text);

// The tool `memory_fetch`: `memory_id` (a JSON integer) wins over `hash` (a string). The reply is
// the spill's content, after a warning and an empty line when the file it came from changed or
// is gone. Errors: the backend's opening, "memory_id={} 不存在或已过期。…（原始错误: {}）" for an
// unknown id, "hash={} 未找到对应外置结果，请改用 memory_id 或重新执行工具", "缺少 `memory_id`（或
// `hash`）。".
Result<std::string> memory_fetch_body(const nlohmann::json& arguments);

}  // namespace zelt::memory
