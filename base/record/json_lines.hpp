// JSON Lines journals: append-only files of one JSON value per line, shared between threads and
// processes without a lock. Each line goes to the file in one append, so concurrent writers
// interleave whole lines only. Rotation moves a grown file to one older generation; replay reads
// every line that parses (with the record engine's reader) and reports the ones that do not, in
// the program's wording with the column. Stored records kept as JSON Lines read through
// read_record_lines, each line by the record's text entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::record {

enum class JournalSync {
  None,  // the system writes the data back in its own time
  Data,  // the line is on stable storage when the call returns
};

// Appends `line` and a line feed to `file` in one write (O_APPEND), creating the file and its
// folders (mode 0700) when missing; a new file gets mode 0600 (journals hold conversations).
// Refuses a line that holds a line feed or carriage return.
Result<void> append_line(const std::filesystem::path& file, std::string_view line,
                         JournalSync sync = JournalSync::None);

// Appends `value` as one line of compact JSON.
Result<void> append_json_line(const std::filesystem::path& file, const nlohmann::json& value,
                              JournalSync sync = JournalSync::None);
Result<void> append_json_line(const std::filesystem::path& file,
                              const nlohmann::ordered_json& value,
                              JournalSync sync = JournalSync::None);

// "<file>.1", the usual older generation of a journal.
std::filesystem::path rotated_journal_path(const std::filesystem::path& file);

// When `file` exists and is larger than `max_bytes`, renames it to `rotated` (replacing an older
// generation) and returns true; the next append starts a new file. For "at least N bytes" pass
// N - 1. Not guarded against a second process rotating at the same moment.
Result<bool> rotate_journal(const std::filesystem::path& file, std::uintmax_t max_bytes,
                            const std::filesystem::path& rotated);

struct SkippedLine {
  std::size_t line_number;  // 1-based
  std::string error;
};

struct ReplayReport {
  std::size_t replayed = 0;  // lines handed to the visitor and accepted
  std::vector<SkippedLine> skipped;
};

// Calls `visit` for each line of `file` in order with its parsed value (a generic value: a key
// given twice keeps its last value, and the visitor sees no positions). Blank lines are passed
// over; a line that does not parse, or that `visit` rejects with an error, is skipped and
// listed in the report. A missing file replays nothing. Errors only for a file that exists but
// cannot be read.
using JournalVisitor = std::function<Result<void>(const nlohmann::json& value)>;
Result<ReplayReport> replay_json_lines(const std::filesystem::path& file,
                                       const JournalVisitor& visit);

// Calls `visit` for each line of `file` in order with the line's text, a carriage return before
// the line feed dropped. Blank lines (spaces and tabs only) are passed over; a line that `visit`
// rejects is listed in the report with its error. A missing file reads nothing. Errors only for a
// file that exists but cannot be read.
using LineVisitor = std::function<Result<void>(std::string_view line)>;
Result<ReplayReport> read_lines(const std::filesystem::path& file, const LineVisitor& visit);

template <class T>
struct RecordLines {
  std::vector<T> records;            // in the order of the file
  std::vector<SkippedLine> skipped;  // the lines that did not read, with their errors
};

// The typed form: calls `visit` (a callable `Result<void>(R&&)`) for each line of `file` read as
// one R by the record's text entry, so a repeated key is "duplicate field `k`" and a fault names
// its column, unlike the generic form above. A carriage return before the line feed is dropped and
// blank lines are passed over; a line that does not read, or that `visit` rejects, is skipped and
// listed in the report. Errors only for a file that exists but cannot be read.
template <class R, class Visit>
Result<ReplayReport> replay_json_lines(const std::filesystem::path& file, Visit&& visit) {
  return read_lines(file, [&](std::string_view line) -> Result<void> {
    R record = ZELT_TRY(from_text<R>(line));
    return visit(std::move(record));
  });
}

// Reads the JSON Lines file of a stored record through the typed replay, keeping the lines that
// read and listing the others; one bad line costs only itself.
template <class T>
Result<RecordLines<T>> read_record_lines(const std::filesystem::path& file) {
  RecordLines<T> out;
  auto report = replay_json_lines<T>(file, [&](T&& record) -> Result<void> {
    out.records.push_back(std::move(record));
    return {};
  });
  if (!report) return std::unexpected(report.error());
  out.skipped = std::move(report->skipped);
  return out;
}

}  // namespace zelt::record
