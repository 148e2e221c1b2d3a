// The saved copy of four settings that the local light mode overrides, held under the optional
// configuration key `light_mode_snapshot` beside the switch `local_light_mode`, so that leaving the
// light mode can put them back.
#pragma once

#include "ai/config/tool_tier.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// Every key is required: a snapshot is whole or absent. Each field saves the value of the setting
// of the same name: the task settings' `skills_lazy_load`, the top-level `max_tier` and the memory
// settings' `inject_global_knowledge` and `inject_notes`.
struct LightModeSnapshot {
  bool skills_lazy_load = false;
  ToolTier max_tier = ToolTier::Core;
  bool inject_global_knowledge = false;
  bool inject_notes = false;

  bool operator==(const LightModeSnapshot&) const = default;
};

constexpr auto record_fields(record::of<LightModeSnapshot>) {
  using R = LightModeSnapshot;
  using record::field;
  return record::describe<R>("LightModeSnapshot", field("skills_lazy_load", &R::skills_lazy_load),
                             field("max_tier", &R::max_tier),
                             field("inject_global_knowledge", &R::inject_global_knowledge),
                             field("inject_notes", &R::inject_notes));
}
ZELT_RECORD_CODEC_DECLARE(LightModeSnapshot);

}  // namespace zelt::config
