#include "ai/ingress/numbered_correction.hpp"

namespace zelt::ingress {

inbox::CorrectionSlot numbered_correction(const CorrectionSlotChange& change, std::uint32_t revision) {
  return {std::string(change.slot), change.old_value, change.new_value, revision, change.applied};
}

}  // namespace zelt::ingress
