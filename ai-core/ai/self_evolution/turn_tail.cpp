#include "ai/self_evolution/turn_tail.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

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
    tail.skipped.push_back(base::SkippedLine{number, record.error().message});
  }
  return tail;
}

Result<TurnTail> read_turn_tail_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (ec) return std::unexpected(Error::format("cannot read {}: {}", file.string(), ec.message()));
    return TurnTail{};
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(Error::format("cannot open {}", file.string()));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::unexpected(Error::format("cannot read {}", file.string()));
  return read_turn_tail(text.view());
}

std::size_t append_turn_tail(const std::filesystem::path& file, std::span<const TailRecord> records) {
  std::size_t appended = 0;
  for (const TailRecord& r : records) {
    auto ok = base::append_line(file, turn_tail_line(r));
    if (ok) {
      ++appended;
    } else {
      log::warn(kTarget, fmt::format("turn tail 记录写入失败，已跳过: {}", ok.error().message));
    }
  }
  return appended;
}

}  // namespace zelt::self_evolution
