#include "ai/self_evolution/candidate.hpp"

// The readers and writers of the candidate record, compiled once here for every file of the store,
// the gates and the tool that reads or writes a candidate.

namespace zelt::self_evolution {

ZELT_RECORD_CODEC_DEFINE(Candidate)

Result<Candidate> candidate_from_json(std::string_view text) { return record::from_text<Candidate>(text); }

std::string candidate_to_json(const Candidate& candidate) { return record::to_text_pretty(candidate); }

std::string_view candidate_kind_name(CandidateKind kind) {
  switch (kind) {
    case CandidateKind::Config: return "Config";
    case CandidateKind::Soul: return "Soul";
    case CandidateKind::ResetSoul: return "ResetSoul";
    case CandidateKind::MultiEdit: return "MultiEdit";
  }
  return {};
}

std::string_view candidate_status_name(CandidateStatus status) {
  switch (status) {
    case CandidateStatus::Candidate: return "Candidate";
    case CandidateStatus::Promoted: return "Promoted";
    case CandidateStatus::Rejected: return "Rejected";
    case CandidateStatus::RolledBack: return "RolledBack";
  }
  return {};
}

}  // namespace zelt::self_evolution
