// What a session keeps of the unfinished turn it was asked to resume: the turn, the first turn
// that started after the resume (the only turn whose repeated calls are answered from the
// journal) and the calls the interrupted turn completed; and the checkpoint a resume may restore.
#pragma once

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

// One checkpoint of a workspace root as resume sees it.
struct CheckpointRef {
  std::string id;
  std::string conversation_id;
  std::string turn_id;
  std::string label;
  bool operator==(const CheckpointRef&) const = default;
};

}  // namespace zelt::session
