// One skill active in a session: its instructions join every following turn's system prompt and
// its tools widen the turn's tools. The session keeps the list; the skill sections read it.
#pragma once

#include <map>
#include <string>

namespace zelt::skills {

struct ActiveSkill {
  std::string id;
  // Parameters given at activation, shown under the instructions.
  std::map<std::string, std::string> params;
  // The user named the skill or loaded it by command: it passes the agent's allow-list later too.
  bool user_named = false;
  bool operator==(const ActiveSkill&) const = default;
};

}  // namespace zelt::skills
