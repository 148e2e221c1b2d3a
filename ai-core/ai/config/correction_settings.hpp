// Recognition of corrections, held under the top-level configuration key `correction`: a user
// message that corrects the one sent just before it may be merged with it while that one waits.
#pragma once

#include <cstdint>

#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults to its member initialiser, which is also the record default taken when the
// configuration has no `correction` key. Every key is always written.
struct CorrectionSettings {
  bool enabled = true;
  // How soon after a message a correction must follow to be merged with it; 0 switches merging off.
  std::uint64_t merge_gap_ms = 30000;
  // Ask the model about messages the rules leave undecided; only while `enabled`, at a cost in
  // tokens and time.
  bool gray_llm = false;

  bool operator==(const CorrectionSettings&) const = default;
};

constexpr auto record_fields(record::of<CorrectionSettings>) {
  using R = CorrectionSettings;
  using record::field;
  return record::describe<R>("CorrectionSettings", record::defaults, field("enabled", &R::enabled),
                             field("merge_gap_ms", &R::merge_gap_ms), field("gray_llm", &R::gray_llm));
}
ZELT_RECORD_CODEC_DECLARE(CorrectionSettings);

}  // namespace zelt::config
