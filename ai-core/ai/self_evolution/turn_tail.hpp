// The turn tail: the journal a session appends to as a turn goes on, one record per line of
// compact JSON: a message as the user sees it, a message of the model conversation, or a reset.
// Each line is an object whose first key `k` names the record's kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.hpp"
#include "base/record/json_lines.hpp"
#include "base/record/record.hpp"

namespace zelt::self_evolution {

namespace tail_record {
// A message as the front ends show it. `m` stays the JSON value of the message until the
// message record of the session is declared; it is then read as that record. Until then its keys
// are written in byte order.
struct Ui {
  std::uint64_t seq = 0;
  nlohmann::json m;
  bool operator==(const Ui&) const = default;
};
// A message of the model conversation at index `i`; `m` likewise stays JSON until the chat
// message record is declared.
struct Api {
  std::uint64_t seq = 0;
  std::uint64_t i = 0;
  nlohmann::json m;
  bool operator==(const Api&) const = default;
};
struct Reset {
  std::uint64_t seq = 0;
  std::string reason;
  bool operator==(const Reset&) const = default;
};

constexpr auto record_fields(record::of<Ui>) {
  return record::describe<Ui>("Ui", record::field("seq", &Ui::seq), record::field("m", &Ui::m));
}
constexpr auto record_fields(record::of<Api>) {
  return record::describe<Api>("Api", record::field("seq", &Api::seq), record::field("i", &Api::i),
                               record::field("m", &Api::m));
}
constexpr auto record_fields(record::of<Reset>) {
  return record::describe<Reset>("Reset", record::field("seq", &Reset::seq), record::field("reason", &Reset::reason));
}
}  // namespace tail_record

// Told apart by `k` ("ui", "api", "reset"); every key of a kind is required, unknown keys are
// skipped. An array whose first element is the kind and whose others are the fields in order
// reads too.
struct TailRecord : std::variant<tail_record::Ui, tail_record::Api, tail_record::Reset> {
  using variant::variant;
};
constexpr auto record_variants(record::of<TailRecord>) {
  namespace t = tail_record;
  return record::tagged<TailRecord>("TailRecord", "k", record::alt<t::Ui>("ui"), record::alt<t::Api>("api"),
                                    record::alt<t::Reset>("reset"));
}

// The line of one record: compact JSON, `k` first, no line feed.
std::string turn_tail_line(const TailRecord& record);

struct TurnTail {
  std::vector<TailRecord> records;          // in line order
  std::vector<record::SkippedLine> skipped;  // lines that could not be read
};

// Reads the lines of a turn tail. A line that cannot be read (a torn last write, a hand edit, a
// kind this version does not know) is skipped with a warning under "ai.turn_tail" and the lines
// after it are still read, so one bad line never drops the rest of the tail. Blank lines are
// passed over. Never fails.
TurnTail read_turn_tail(std::string_view contents);

// The same over a file; a missing file is an empty tail. Fails only when the file exists but
// cannot be read.
Result<TurnTail> read_turn_tail_file(const std::filesystem::path& file);

// Appends one line per record. A record whose line cannot be appended is skipped with a warning
// under "ai.turn_tail"; the others are still appended. Gives the number of lines appended.
std::size_t append_turn_tail(const std::filesystem::path& file, std::span<const TailRecord> records);

}  // namespace zelt::self_evolution
