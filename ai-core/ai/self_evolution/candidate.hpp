// The enumerations of a self-evolution candidate: what it changes (a configuration value, the
// agent soul, a reset of the soul, or several edits at once) and where it stands after its gates.
// The candidate record and its files are built on these words.
#pragma once

#include <cstdint>

#include "base/record/enumeration.hpp"

namespace zelt::self_evolution {

enum class CandidateKind : std::uint8_t { Config, Soul, ResetSoul, MultiEdit };
constexpr auto record_words(record::of<CandidateKind>) {
  return record::words<CandidateKind>("CandidateKind", "config", "soul", "reset_soul", "multi_edit");
}

enum class CandidateStatus : std::uint8_t { Candidate, Promoted, Rejected, RolledBack };
constexpr auto record_words(record::of<CandidateStatus>) {
  return record::words<CandidateStatus>("CandidateStatus", "candidate", "promoted", "rejected", "rolled_back");
}

}  // namespace zelt::self_evolution
