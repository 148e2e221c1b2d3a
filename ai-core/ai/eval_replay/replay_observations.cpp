#include "ai/eval_replay/replay_observations.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace zelt::eval_replay {

void collect_replay_observations(std::span<const chat::ChatMessage> history, SimulatedRun& run,
                                 ReplayObservations& observed) {
  for (const auto& m : history) {
    if (m.role != "tool") continue;
    if (m.tool_call_id) observed.answered_call_ids.insert(*m.tool_call_id);
    const std::string* text = m.content_text();
    if (text == nullptr || text->empty()) continue;
    if (!m.tool_call_id) {
      if (std::find(observed.results.begin(), observed.results.end(), *text) == observed.results.end())
        observed.results.push_back(*text);
    } else if (const auto known = observed.result_index.find(*m.tool_call_id); known != observed.result_index.end()) {
      observed.results[known->second] = *text;
    } else {
      observed.result_index.emplace(*m.tool_call_id, observed.results.size());
      observed.results.push_back(*text);
    }
  }
  for (const auto& m : history) {
    if (!m.tool_calls) continue;
    for (const auto& call : *m.tool_calls) {
      if (!observed.seen_call_ids.insert(call.id).second) continue;
      observed.calls.emplace_back(call.id, call.function.name);
      run.tool_sequence.push_back(call.function.name);
      run.tool_args.push_back({call.function.name, call.function.arguments});
    }
  }
}

chat::ChatMessage injected_tool_result(std::span<const chat::ChatMessage> history, std::string_view text,
                                       std::size_t results_so_far) {
  std::set<std::string> answered;
  for (const auto& m : history) {
    if (m.role == "tool" && m.tool_call_id) answered.insert(*m.tool_call_id);
  }
  std::string call_id;
  for (const auto& m : history) {
    if (!m.tool_calls || !call_id.empty()) continue;
    for (const auto& call : *m.tool_calls) {
      if (!answered.contains(call.id)) {
        call_id = call.id;
        break;
      }
    }
  }
  if (call_id.empty()) call_id = fmt::format("call_injected_{}", results_so_far);
  chat::ChatMessage message = chat::text_message("tool", std::string(text));
  message.tool_call_id = std::move(call_id);
  message.name = "evaluated";
  return message;
}

void watch_cancel_marker(const std::filesystem::path& marker, const base::CancelFlag& cancel,
                         const CancelWatchClock& clock) {
  const auto deadline = clock.now() + std::chrono::seconds(5);
  bool seen = false;
  while (clock.now() < deadline) {
    std::error_code ec;
    if (std::filesystem::exists(marker, ec)) {
      seen = true;
      break;
    }
    clock.sleep(std::chrono::milliseconds(20));
  }
  if (std::getenv("EVAL_DEBUG") != nullptr) {
    std::fputs(fmt::format("--- [cancel] marker {}: {}\n", seen ? "seen" : "timeout", marker.string()).c_str(), stderr);
  }
  cancel->store(true);
}

}  // namespace zelt::eval_replay
