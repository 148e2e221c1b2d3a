// A paused scene: a delegation that stopped before it was finished (paused by the user, stopped
// by its budget, or paused near the model's context window), kept so that it can be resumed. It
// is the delegation's live record plus the fields of the stop. The session keeps the scenes of
// its current topic in one table by delegation key, at most one per delegate agent; the paused
// delegation store writes that table to the topic's file. Driver thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ai/session/delegation/records.hpp"

namespace zelt::delegation {

struct PausedDelegation {
  ActiveDelegation delegation;
  std::string stopped_at;  // local time, "%Y-%m-%d %H:%M:%S"
  std::string stopped_reason;
  std::vector<std::string> written;  // the files the sub-agent wrote
  std::string last_reply;
  std::string checkpoint;  // the context checkpoint saved with the scene
  std::uint64_t calls_at_resume_start = 0;
  std::uint8_t resume_count = 0;
};

// The paused scenes of a topic by delegation key.
using PausedDelegationTable = std::map<std::string, PausedDelegation, std::less<>>;

}  // namespace zelt::delegation
