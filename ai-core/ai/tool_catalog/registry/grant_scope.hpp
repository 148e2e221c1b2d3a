// How far a tool opened by the user reaches: this turn, this session (current project), or for
// good (a stored grant). Ordered by reach, so the larger of two scopes is the wider one.
#pragma once

#include "base/record/record.hpp"

namespace zelt::tools {

enum class GrantScope { Turn, Session, Always };
constexpr auto record_words(record::of<GrantScope>) {
  return record::words<GrantScope>("GrantScope", "turn", "session", "always");
}

}  // namespace zelt::tools
