// What a finished turn leaves in memory without being told to: statements of change in the
// exchange (a switch of tool or version, a decision, a convention, a fixed pitfall) picked by word
// rules alone, stored as typed notes and, when they read like team knowledge, as knowledge
// entries, skipping what is already there. Runs on a thread of its own after the reply; reports
// only through the store and one INFO line under "ai.memory".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"

namespace zelt::memory {

// Everything the capture owns: a copy of the configuration (its memory settings, and the backend
// it names), the agent, the turn's user message and final reply, and the project root.
struct MemoryCaptureJob {
  config::AiConfig config;
  std::string agent_id;
  std::string user_message;
  std::string reply;
  std::optional<std::string> project_root;
};

// At most 5 statements of change of `text`, in text order: lines trimmed, leading "User:" and then
// "Assistant:" prefixes removed, of 8 characters or more, no question, with a change word ("迁移到",
// "switched to", …); each cut to 100 characters, repeats skipped.
std::vector<std::string> extract_memory_candidates(std::string_view text);

// The note type of a candidate by the type table ("pitfall", "decision", … in that order); "fact"
// when no word of it is there.
std::string_view memory_note_type(std::string_view candidate);

// Runs the capture to its end: nothing unless memory is on with automatic notes or knowledge, the
// user message is neither a knowledge question nor small talk and the exchange is long enough;
// then at most 3 candidates, each a note (unless an equal or similar note exists) and knowledge
// (with a knowledge word, not a task report, unless equal knowledge exists). Never fails; any
// thread.
void capture_turn_memory(const MemoryCaptureJob& job);

}  // namespace zelt::memory
