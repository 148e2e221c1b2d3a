// The enumerations of automation drafts: what a draft would create (a workflow or a task), where
// it stands on its way from proposal to applied, and how grave one finding of its validation is.
// The draft records and their store are built on these words.
#pragma once

#include <cstdint>

#include "base/record/enumeration.hpp"

namespace zelt::tasks {

enum class DraftKind : std::uint8_t { Workflow, Task };
constexpr auto record_words(record::of<DraftKind>) { return record::words<DraftKind>("DraftKind", "workflow", "task"); }

// `Stale`: what the draft was made from has changed since, so it is not applied as it stands.
enum class DraftStatus : std::uint8_t { Draft, Approved, Rejected, Applied, Stale };
constexpr auto record_words(record::of<DraftStatus>) {
  return record::words<DraftStatus>("DraftStatus", "draft", "approved", "rejected", "applied", "stale");
}

// The level of one validation issue of a draft; an `Error` keeps the draft from being applied.
enum class ValidationLevel : std::uint8_t { Error, Warning, Info };
constexpr auto record_words(record::of<ValidationLevel>) {
  return record::words<ValidationLevel>("ValidationLevel", "error", "warning", "info");
}

}  // namespace zelt::tasks
