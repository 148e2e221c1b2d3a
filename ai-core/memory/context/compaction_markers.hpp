// Over-long tool results in a message list, cut down to a head and a tail around a visible
// marker (the full texts archived so that they stay searchable), the texts that were spilled or
// cut already and are left alone, and the notes of results that only pointed at an identical
// earlier copy, which compaction may have removed. Pure list operations apart from the archive
// and the log line (INFO "ai.compact"); any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/chat/chat_message.hpp"

namespace zelt::context {

// Where what leaves a conversation is archived: the current conversation, the agent, the
// project root and the conversation's title (empty when the index has none).
struct ArchiveIdentity {
  std::string conversation_id;
  std::string agent_id;
  std::optional<std::string> project_root;
  std::string title;
  bool operator==(const ArchiveIdentity&) const = default;
};

// The beginnings of the note a spilled result carries.
inline constexpr std::string_view kSpilledMarkZh = "[工具结果已外置";
inline constexpr std::string_view kSpilledMarkEn = "[tool result spilled";
// The fixed leading parts of the truncation markers.
inline constexpr std::string_view kTruncatedMarkZh = "\n…（工具输出已裁剪至";
inline constexpr std::string_view kTruncatedMarkEn = "\n…(tool output truncated to";

// The note that tells the model a tool result is identical to one already in the context, and
// the text it is replaced by once compaction may have removed that earlier copy.
inline constexpr std::string_view kDuplicateResultNote = "本次结果与上下文中已有的一份完全相同";
inline constexpr std::string_view kDuplicateResultReplacement =
    "…（此处原为一份与上下文重复的工具结果，已省略不重复占用上下文。因上下文压缩，上文那份**可能已不在**；"
    "如需完整内容请重新执行该工具。）";

// The marker between head and tail: "\n…（工具输出已裁剪至 {limit} 字符，原文共 {full} 字符）\n" or
// the English "\n…(tool output truncated to {limit} chars, original {full} chars)\n".
std::string truncation_marker(std::size_t limit, std::size_t full, bool english);

// True when `text` was spilled or cut already: it contains "[工具结果已外置", "[tool result
// spilled", "已裁剪至", "truncated to", "…(已截断)" or "…(truncated)".
bool is_already_compacted(std::string_view text);

// Cuts every tool result with a text longer than `limit` characters (at least 4000 for
// "web_search" and "fetch_url") to its first 2/5 of the limit, the marker and its last
// characters up to the limit. Spilled results are left alone; an earlier marker line is removed
// before measuring, and a result that then fits stays exactly as it was. With `protect` the
// results at or after `window_start` are only counted. The full texts of what was cut go to the
// archive under `identity` when one is given.
void truncate_tool_results(std::vector<chat::ChatMessage>& messages, std::size_t limit, bool english,
                           const std::optional<ArchiveIdentity>& identity, bool protect, std::size_t window_start);

// Every tool result whose text carries kDuplicateResultNote gets kDuplicateResultReplacement.
void dedupe_repeated_tool_result(std::vector<chat::ChatMessage>& messages);

}  // namespace zelt::context
