#include "ai/self_evolution/turn_tail.hpp"

#include <optional>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "log/log.hpp"

namespace zelt::self_evolution {

namespace {

constexpr std::string_view kTarget = "ai.turn_tail";

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

}  // namespace

std::string turn_tail_line(const TailRecord& record) { return record::to_text_compact(record); }

TurnTail read_turn_tail(std::string_view contents) {
  TurnTail tail;
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < contents.size()) {
    const std::size_t end = contents.find('\n', start);
    const std::size_t stop = end == std::string_view::npos ? contents.size() : end;
    const std::string_view line = contents.substr(start, stop - start);
    start = stop + 1;
    ++number;
    if (blank(line)) continue;
    auto record = record::from_text<TailRecord>(line);
    if (record) {
      tail.records.push_back(std::move(*record));
      continue;
    }
    log::warn(kTarget, fmt::format("跳过无法读取的 turn tail 第 {} 行: {}", number, record.error().message));
    tail.skipped.push_back(record::SkippedLine{number, record.error().message});
  }
  return tail;
}

Result<TurnTail> read_turn_tail_file(const std::filesystem::path& file) {
  Result<std::optional<std::string>> text = base::read_file_bytes(file);
  if (!text) return std::unexpected(Error::format("cannot read {}: {}", file.string(), text.error().message));
  if (!*text) return TurnTail{};
  return read_turn_tail(**text);
}

std::size_t append_turn_tail(const std::filesystem::path& file, std::span<const TailRecord> records) {
  std::size_t appended = 0;
  for (const TailRecord& r : records) {
    auto ok = record::append_line(file, turn_tail_line(r));
    if (ok) {
      ++appended;
    } else {
      log::warn(kTarget, fmt::format("turn tail 记录写入失败，已跳过: {}", ok.error().message));
    }
  }
  return appended;
}

}  // namespace zelt::self_evolution
