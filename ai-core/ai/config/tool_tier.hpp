// The tool tier: how wide a set of tools an agent is offered, from the small core set to the full
// extended catalogue. Stored capitalised ("Core", "Standard", "Extended"), unlike most settings
// words; the type of the top-level `max_tier`, of the task settings' `remote_max_tier`, of an
// agent capability's `max_tier` and of the light-mode snapshot's `max_tier`.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

// Ordered from the narrowest to the widest tier; a higher tier includes the lower ones.
enum class ToolTier { Core, Standard, Extended };

constexpr auto record_words(record::of<ToolTier>) {
  return record::words<ToolTier>("ToolTier", "Core", "Standard", "Extended");
}

}  // namespace zelt::config
