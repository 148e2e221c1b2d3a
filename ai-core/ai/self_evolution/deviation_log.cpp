#include "ai/self_evolution/deviation_log.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/file_lock.hpp"
#include "base/paths.hpp"
#include "base/record/json_lines.hpp"
#include "base/utf8.hpp"

namespace zelt::self_evolution {

namespace {

// Held while a line is appended or the log is rewritten; the rewrite reads under it, so an append
// lands either before the read or after the replace.
Result<base::FileLock> lock_deviation_log() {
  return base::FileLock::lock(base::FileLock::sibling_lock_path(deviation_log_path()));
}

}  // namespace

Deviation interactive_deviation(std::string assertion, std::optional<std::string> model, std::string prompt_version,
                                std::string context_tail, base::WallTime now) {
  Deviation deviation;
  deviation.ts = static_cast<std::int64_t>(base::unix_secs_at(now));
  deviation.source = DeviationSource::Interactive;
  deviation.assertion = std::move(assertion);
  deviation.model = std::move(model);
  deviation.prompt_version = std::move(prompt_version);
  deviation.context_tail = std::move(context_tail);
  return deviation;
}

std::filesystem::path deviation_log_path() { return base::data_path("ai") / "deviations.jsonl"; }

Result<void> append_deviation(const Deviation& deviation) {
  auto lock = ZELT_TRY(lock_deviation_log());
  return record::append_json_line(deviation_log_path(), record::to_json<Deviation, nlohmann::ordered_json>(deviation));
}

Result<std::vector<Deviation>> read_deviations() {
  auto lines = record::read_record_lines<Deviation>(deviation_log_path());
  if (!lines) return std::unexpected(lines.error());
  return std::move(lines->records);
}

void mark_eval_deviations_processed() {
  auto lock = lock_deviation_log();
  if (!lock) return;
  const auto bytes = base::read_file_bytes(deviation_log_path());
  if (!bytes) return;
  const std::string text = bytes->value_or(std::string());
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    auto record = record::from_text<Deviation>(base::trim_unicode_space(line));
    if (!record) {
      out.append(line);  // a line that does not read stays as it was
    } else {
      if (record->source == DeviationSource::Eval) record->lesson_processed = true;
      out += record::to_text_compact(*record);
    }
    out += '\n';
  }
  (void)base::atomic_write(deviation_log_path(), out);
}

std::string deviation_lesson_line(const Deviation& deviation) {
  const auto or_dash = [](const std::optional<std::string>& text) { return text ? *text : std::string("-"); };
  return fmt::format("[评测偏差] 用例 {}：{}（期望 {}，实得 {}）", or_dash(deviation.trajectory_id),
                     or_dash(deviation.assertion), or_dash(deviation.expected), or_dash(deviation.actual));
}

}  // namespace zelt::self_evolution
