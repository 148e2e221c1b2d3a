// What the session keeps of the markers its tools returned: the question asked in a turn and the
// question still open for the user. Held by the Session; written by the result markers
// (result_markers.hpp) on the driver thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelt::session {

struct ResultMarkerState {
  // The turn id in which the model asked its one question; a later turn may ask again.
  std::optional<std::string> question_turn;
  // The question shown to the user and not answered yet.
  std::optional<std::string> open_question;
};

}  // namespace zelt::session

namespace zelt::session {

// A checkpoint as the checkpoint marker reads it.
struct CheckpointRecord {
  std::string id;
  // "Manual", "TurnEnd" or "PreDestructive".
  std::string kind;
  std::string label;
  // Creation time (seconds since 1970); lists are newest first.
  std::int64_t created_at = 0;
  // "git_tree" when the checkpoint's files can be restored.
  std::string snapshot_mode;
  // The conversation the checkpoint belongs to.
  std::string conversation_id;
  bool operator==(const CheckpointRecord&) const = default;
};

}  // namespace zelt::session
