// Limits and switches of delegation to sub-agents, `task.delegation`: nesting depth, budget and
// time limits of a delegated agent, whether new delegations may start, and which tools it gets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults to its member initialiser, which is also the record default. No range is
// checked: 0 is taken for every number. The tool lists keep the file's order and repeats. Every
// key is always written, the lists even when empty.
struct DelegationSettings {
  // Levels delegations may nest: a delegated agent that delegates again goes one level deeper.
  std::size_t max_spawn_depth = 4;
  std::size_t iteration_budget = 90;
  std::size_t max_members_per_turn = 3;
  std::uint64_t api_timeout_secs = 180;
  std::uint64_t background_api_timeout_secs = 600;
  // While set, no new delegation starts.
  bool spawn_paused = false;
  std::vector<std::string> denied_tools;
  std::vector<std::string> extra_allowed_tools;
  bool isolated = true;
  bool inherit_mcp_toolsets = true;

  bool operator==(const DelegationSettings&) const = default;
};

constexpr auto record_fields(record::of<DelegationSettings>) {
  using R = DelegationSettings;
  using record::field;
  using record::usize;
  return record::describe<R>(
      "DelegationSettings", record::defaults, field("max_spawn_depth", &R::max_spawn_depth, usize),
      field("iteration_budget", &R::iteration_budget, usize),
      field("max_members_per_turn", &R::max_members_per_turn, usize),
      field("api_timeout_secs", &R::api_timeout_secs),
      field("background_api_timeout_secs", &R::background_api_timeout_secs),
      field("spawn_paused", &R::spawn_paused), field("denied_tools", &R::denied_tools),
      field("extra_allowed_tools", &R::extra_allowed_tools), field("isolated", &R::isolated),
      field("inherit_mcp_toolsets", &R::inherit_mcp_toolsets));
}
ZELT_RECORD_CODEC_DECLARE(DelegationSettings);

}  // namespace zelt::config
