#include "ai/tasks/replay_record.hpp"

#include <algorithm>
#include <utility>

#include "ai/tasks/bounded_line_file.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/text_truncate.hpp"
#include "log/redaction.hpp"

namespace zelt::tasks {

std::filesystem::path replays_path() { return base::data_dir() / "ai" / "tasks" / "replays.jsonl"; }

void append_replay_record(ReplayRecord record) {
  record.output = std::string(base::prefix_chars(record.output, kReplayOutputChars));
  // The line's masking (append_redacted_line) covers the output and the error alike.
  if (!log::append_redacted_line(replays_path(), record::to_text_compact(record))) return;
  keep_last_lines_past(replays_path(), kReplaysTrimBytes, kReplaysKeptLines);
}

std::vector<ReplayRecord> read_task_replays(std::size_t limit) {
  auto lines = record::read_record_lines<ReplayRecord>(replays_path());
  if (!lines) return {};
  std::vector<ReplayRecord> records = std::move(lines->records);
  std::ranges::reverse(records);
  records.resize(std::min(records.size(), std::clamp<std::size_t>(limit, 1, kReplaysReadMax)));
  return records;
}

}  // namespace zelt::tasks
