// What a replay reads from the session as the case runs: the tool calls the model made and the
// tool results, taken from the history after every step; the tool result a `ToolResult` step
// injects; and the watcher that cancels a running turn once its marker file appears.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <thread>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/chat/chat_message.hpp"
#include "ai/eval_replay/simulated_run.hpp"
#include "base/cancel_flag.hpp"

namespace zelt::eval_replay {

// The working state of one run, kept between steps.
struct ReplayObservations {
  std::set<std::string> seen_call_ids;
  std::vector<std::pair<std::string, std::string>> calls;  // (call id, tool name), first seen first
  std::set<std::string> answered_call_ids;
  std::vector<std::string> results;
  std::map<std::string, std::size_t> result_index;  // call id → position in `results`
};

// Brings the working state and the run's `tool_sequence` and `tool_args` up to date with the
// history; a history that did not change changes nothing.
void collect_replay_observations(std::span<const chat::ChatMessage> history, SimulatedRun& run,
                                 ReplayObservations& observed);

// The tool message a `ToolResult` step appends: the step's text as the answer of the oldest call
// without one, or of "call_injected_{n}" (n the number of results collected so far) when every
// call is answered; named "evaluated".
chat::ChatMessage injected_tool_result(std::span<const chat::ChatMessage> history, std::string_view text,
                                       std::size_t results_so_far);

// The clock and the pause of the cancel watcher; tests give their own.
struct CancelWatchClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);
  };
};

// The body of a `CancelDuringTurn` step's watcher: waits up to 5 s for `marker` to exist (polling
// every 20 ms), then sets `cancel`. With `EVAL_DEBUG` set it writes "--- [cancel] marker seen: {}"
// or "--- [cancel] marker timeout: {}" to standard error.
void watch_cancel_marker(const std::filesystem::path& marker, const base::CancelFlag& cancel,
                         const CancelWatchClock& clock = {});

}  // namespace zelt::eval_replay
