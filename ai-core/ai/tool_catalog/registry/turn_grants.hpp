// The tools the user opened for the running turn, kept per thread: the turn grant list (at most
// one entry per tool), the suppression switch under which the list counts as empty for every
// reader (the sub-agent scope of sub_agent_scope.hpp: a delegated sub-agent never inherits its
// parent's grants), and the set of tools whose grant was announced in this turn.
//
// Every value belongs to the calling thread; nothing is shared and no lock is taken. A turn
// installs its list at its start and restores the previous one when it ends.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/tool_catalog/registry/grant_scope.hpp"

namespace zelt::tools {

// One tool opened for the turn, under its canonical name.
struct TurnToolGrant {
  std::string tool;
  // Calls of the tool run without confirmation.
  bool skip_confirm = false;
  GrantScope scope = GrantScope::Turn;
  bool operator==(const TurnToolGrant&) const = default;
};

using TurnToolGrants = std::vector<TurnToolGrant>;

// Merges `grant` into `list`: an entry of the same tool (compared exactly) keeps the wider scope
// and skips confirmation when either does; otherwise `grant` is appended.
void merge_turn_tool_grant(TurnToolGrants& list, const TurnToolGrant& grant);

// Merges `entries` into `target` in order.
void merge_turn_tool_grants(TurnToolGrants& target, std::span<const TurnToolGrant> entries);

// A copy of the thread's entry named exactly `tool`; none when there is none. Does not look at the
// suppression switch: callers check it first.
std::optional<TurnToolGrant> find_turn_tool_grant(std::string_view tool);

// The entry of the canonical form of `tool`; none while the suppression switch is set.
std::optional<TurnToolGrant> find_turn_tool_grant_unless_suppressed(std::string_view tool);

// Merges `grant` into the thread's list; the new number of entries.
std::size_t add_turn_tool_grant(const TurnToolGrant& grant);

// Makes `list`, with repeats collapsed, the thread's list; the previous list, for
// restore_turn_tool_grants() afterwards.
TurnToolGrants install_turn_tool_grants(std::span<const TurnToolGrant> list);

// Makes `list` the thread's list unchanged.
void restore_turn_tool_grants(TurnToolGrants list);

// The tool names of the thread's list in ascending byte order without repeats; empty while the
// suppression switch is set.
std::vector<std::string> turn_granted_tool_names();

// Sets the suppression switch (the sub-agent scope flag) and gives its previous value, which the
// caller puts back when done.
bool set_turn_grants_suppressed(bool suppressed);

// Whether the suppression switch is set.
bool turn_grants_suppressed();

// Adds the canonical form of `tool` to the thread's notice set; true when it was not there yet.
bool mark_grant_notice_shown(std::string_view tool);

// Empties the thread's notice set.
void clear_grant_notices();

}  // namespace zelt::tools
