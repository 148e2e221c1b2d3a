// A self-evolution proposal: one JSON file per proposal in the store's `proposals` folder,
// written as indented text with every key in declaration order (absent values as null) and read
// back on the text road.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tasks/ci_evidence.hpp"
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
  return record::describe<P>(
      "Proposal", record::field("id", &P::id), record::field("created_at", &P::created_at),
      record::field("title", &P::title), record::field("hypothesis", &P::hypothesis), record::field("actor", &P::actor),
      record::field("status", &P::status), record::field("files", &P::files), record::field("diff_hash", &P::diff_hash),
      record::field("patch_path", &P::patch_path), record::field("base_commit", &P::base_commit),
      record::field("note", &P::note), record::field("worktree", &P::worktree), record::field("branch", &P::branch),
      record::field("ci", &P::ci), record::field("merged_commit", &P::merged_commit));
}

// The field position (0-based) of a Proposal key, or 15 for any other key.
std::size_t proposal_field_from_str(std::string_view key);

}  // namespace zelt::self_evolution
