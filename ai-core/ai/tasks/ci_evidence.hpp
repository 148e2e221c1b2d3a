// The recorded result of one CI command, carried by a self-evolution proposal as its member `ci`.
// Written as indented JSON text with every member, absent texts as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::tasks {

struct CiEvidence {
  std::string command;
  std::int32_t exit_code = 0;
  bool passed = false;
  std::string recorded_at;  // as the self-evolution store formats it
  std::optional<std::string> note;
  std::optional<std::string> log_tail;  // the last part of the command's output
  bool operator==(const CiEvidence&) const = default;
};
constexpr auto record_fields(record::of<CiEvidence>) {
  using C = CiEvidence;
  return record::describe<C>("CiEvidence", record::field("command", &C::command),
                             record::field("exit_code", &C::exit_code), record::field("passed", &C::passed),
                             record::field("recorded_at", &C::recorded_at),
                             record::field("note", &C::note, record::default_value),
                             record::field("log_tail", &C::log_tail, record::default_value));
}
ZELT_RECORD_CODEC_DECLARE(CiEvidence);

}  // namespace zelt::tasks
