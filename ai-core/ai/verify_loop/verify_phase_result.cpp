#include "ai/verify_loop/verify_phase_result.hpp"

namespace zelt::verify_loop {

std::string_view verify_phase_name(VerifyPhase phase) { return record::word(phase); }

}  // namespace zelt::verify_loop
