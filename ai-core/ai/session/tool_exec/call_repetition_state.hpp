// What a session remembers of the tool calls it made, so that repeated calls are refused: the
// signatures of recent batches and calls. Held by the Session; changed only by the batch executor
// on the driver thread (call_repetition.hpp).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace zelt::session {

struct CallRepetitionState {
  std::optional<std::string> last_batch_signature;
  // The signatures of the most recent batches, oldest first, at most 8.
  std::deque<std::string> batch_ring;
  // How often the current batch's signature is in the ring; the response loop treats more than 2
  // as a tool loop, a new user message resets it.
  std::uint32_t repeated_batch_count = 0;
  // The call signatures since the last recorded call that may change things (that one included),
  // oldest first, at most 64.
  std::deque<std::string> recent_calls;
  // Refused repetitions by what was repeated (note_refused_repeat), for the response loop's
  // reading of a stuck turn.
  std::map<std::string, std::uint32_t> refused_repeats;
};

}  // namespace zelt::session
