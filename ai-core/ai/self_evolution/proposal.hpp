// A self-evolution proposal: one JSON file per proposal in the store's `proposals` folder,
// written as indented text with every key in declaration order (absent values as null) and read
// back on the text road. `hypothesis` and `actor` read as empty texts when missing (null is
// refused), the six optional values as none, also where the array form leaves them off: the array
// must reach `patch_path`.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ci_evidence.hpp"
#include "base/error.hpp"
#include "base/record/record.hpp"

namespace zelt::self_evolution {

struct Proposal {
  std::string id;          // letters, digits, '-' and '_' only
  std::string created_at;  // local time "%Y-%m-%d %H:%M:%S"
  std::string title;
  std::string hypothesis;
  std::string actor;  // who proposed it
  std::string status;
  std::vector<std::string> files;  // the paths the patch changes, in order of first appearance
  std::string diff_hash;
  std::string patch_path;  // relative to the store folder: "proposals/<id>.patch"
  std::optional<std::string> base_commit;
  std::optional<std::string> note;      // the last review or merge note
  std::optional<std::string> worktree;  // the candidate worktree while it exists
  std::optional<std::string> branch;
  std::optional<tasks::CiEvidence> ci;  // the last recorded CI result; null when none
  std::optional<std::string> merged_commit;
  bool operator==(const Proposal&) const = default;
};
constexpr auto record_fields(record::of<Proposal>) {
  using P = Proposal;
  using record::default_value;
  using record::field;
  return record::describe<P>(
      "Proposal", field("id", &P::id), field("created_at", &P::created_at), field("title", &P::title),
      field("hypothesis", &P::hypothesis, default_value), field("actor", &P::actor, default_value),
      field("status", &P::status), field("files", &P::files), field("diff_hash", &P::diff_hash),
      field("patch_path", &P::patch_path), field("base_commit", &P::base_commit, default_value),
      field("note", &P::note, default_value), field("worktree", &P::worktree, default_value),
      field("branch", &P::branch, default_value), field("ci", &P::ci, default_value),
      field("merged_commit", &P::merged_commit, default_value));
}
ZELT_RECORD_CODEC_DECLARE(Proposal);

// A whole proposal file's text (only white space after the record).
Result<Proposal> proposal_from_json(std::string_view text);

// The field position (0-based) of a Proposal key, or 15 for any other key.
std::size_t proposal_field_from_str(std::string_view key);

}  // namespace zelt::self_evolution
