// How far a tool opened by the user reaches: this turn, this session (current project), or for
// good (a stored grant).
#pragma once

#include "base/record/record.hpp"

namespace zelt::permissions {

enum class GrantScope { Turn, Session, Always };
constexpr auto record_words(record::of<GrantScope>) {
  return record::words<GrantScope>("GrantScope", "turn", "session", "always");
}

}  // namespace zelt::permissions
