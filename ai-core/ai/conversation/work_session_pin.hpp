// The phase of a conversation's current piece of work (none in hand, the agent working, the work
// set aside for a detour) and the goal the work is pinned to, as the conversation snapshot keeps
// them and the intent rules read them.
#pragma once

#include <string>

#include "base/record/record.hpp"

namespace zelt::conversation {

enum class WorkSessionPhase { None, Active, Detour };
constexpr auto record_words(record::of<WorkSessionPhase>) {
  return record::words<WorkSessionPhase>("WorkSessionPhase", "None", "Active", "Detour");
}

// The goal the work is pinned to.
struct WorkSessionPin {
  std::string label;
  std::string summary;
  bool operator==(const WorkSessionPin&) const = default;
};
constexpr auto record_fields(record::of<WorkSessionPin>) {
  return record::describe<WorkSessionPin>("WorkSessionPin", record::field("label", &WorkSessionPin::label),
                                          record::field("summary", &WorkSessionPin::summary));
}
ZELT_RECORD_CODEC_DECLARE(WorkSessionPin);

}  // namespace zelt::conversation
