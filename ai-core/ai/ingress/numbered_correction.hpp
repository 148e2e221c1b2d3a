// Numbering a rewrite's slot change into the slot record of the corrected inbox entry.
#pragma once

#include <cstdint>

#include "ai/inbox/correction_slot.hpp"
#include "ai/ingress/correction_rewrite.hpp"

namespace zelt::ingress {

// The inbox slot record of `change`: its slot name copied, its other fields taken over unchanged,
// and `revision`, the ordinal the caller gives its corrections one after another.
inbox::CorrectionSlot numbered_correction(const CorrectionSlotChange& change, std::uint32_t revision);

}  // namespace zelt::ingress
