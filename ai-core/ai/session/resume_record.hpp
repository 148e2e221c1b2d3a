// What a session keeps of the unfinished turn it was asked to resume: the turn, the first turn
// that started after the resume (the only turn whose repeated calls are answered from the
// journal) and the calls the interrupted turn completed; the checkpoint a resume may restore; and
// the turn whose journal end waits for the calls the user decides.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace zelt::session {

struct ResumeRecord {
  std::string conversation_id;
  std::string turn_id;
  // Unset until the next turn of the same conversation starts.
  std::optional<std::string> first_resumed_turn_id;
  // (canonical tool name, argument digest) → the recorded result summary, maybe empty.
  std::map<std::pair<std::string, std::string>, std::string> completed_calls;
  bool operator==(const ResumeRecord&) const = default;
};

// A turn that returned with calls waiting for the user's answer. Its journal end waits for its last
// call: the next turn start of the same conversation and the same message of the user carries it
// on under the same id; any other turn start first writes this end (turn_journal.hpp).
struct ParkedTurn {
  std::string conversation_id;
  std::string turn_id;
  std::uint64_t turn_seq = 0;
  std::uint64_t round = 0;
  std::uint64_t turn_count = 0;     // the conversation's count of the user's messages
  std::optional<std::string> reply;  // what the turn returned, or
  std::string error;                 // its error's text
  bool operator==(const ParkedTurn&) const = default;
};

// One checkpoint of a workspace root as resume sees it.
struct CheckpointRef {
  std::string id;
  std::string conversation_id;
  std::string turn_id;
  std::string label;
  bool operator==(const CheckpointRef&) const = default;
};

}  // namespace zelt::session
