// The slot change of a typing correction applied to an inbox entry's text, kept with the entry so
// that the correction can be shown and undone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace zelt::inbox {

struct CorrectionSlot {
  std::string slot;  // the corrected slot's name; "whole" for the whole message
  std::optional<std::string> old_value;
  std::string new_value;
  std::uint32_t revision = 0;  // set by the correcting caller
  bool applied = false;        // whether `new_value` was put into the text
  bool operator==(const CorrectionSlot&) const = default;
};
// `revision` and `applied` may be missing; `old_value` is left out when absent.
constexpr auto record_fields(record::of<CorrectionSlot>) {
  using C = CorrectionSlot;
  return record::describe<C>("CorrectionSlot", record::field("slot", &C::slot),
                             record::field("old_value", &C::old_value, record::default_value, record::skip_if_none),
                             record::field("new_value", &C::new_value),
                             record::field("revision", &C::revision, record::default_value),
                             record::field("applied", &C::applied, record::default_value));
}

}  // namespace zelt::inbox
