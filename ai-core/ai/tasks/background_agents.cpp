#include "ai/tasks/background_agents.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"

namespace zelt::tasks {

namespace {

constexpr std::size_t kMaxLines = 10;
constexpr std::size_t kMaxFinished = 20;
constexpr std::chrono::seconds kFinishedKeep{30};

// The live entry under `key`, or null; the caller holds the lock.
BackgroundAgentEntry* live_entry(DelegationRegistry& registry, std::string_view key) {
  const auto it = registry.running.find(key);
  return it == registry.running.end() ? nullptr : &it->second;
}

void finish(DelegationRegistry& registry, std::string_view key, BackgroundAgentPhase phase) {
  std::lock_guard lock(registry.mu);
  const auto it = registry.running.find(key);
  if (it == registry.running.end()) return;
  BackgroundAgentEntry entry = std::move(it->second);
  registry.running.erase(it);
  entry.phase = std::move(phase);
  push_finished_background_agent(registry.finished, std::move(entry), registry.now());
}

BackgroundAgentStatus view_of(const BackgroundAgentEntry& e) {
  return {e.key,         e.agent_id,         e.agent_name, e.task_summary, phase_text(e.phase),
          e.tool_rounds, e.streaming_output, e.tool_used,  e.tool_max};
}

}  // namespace

std::string phase_text(const BackgroundAgentPhase& phase) {
  return std::visit(base::Overloaded{
                        [](const agent_phase::Thinking&) { return std::string("thinking"); },
                        [](const agent_phase::Tool& p) { return fmt::format("tool:{}", p.name); },
                        [](const agent_phase::Confirm& p) { return fmt::format("confirm:{}", p.count); },
                        [](const agent_phase::Done& p) { return fmt::format("done:{}", p.text); },
                        [](const agent_phase::Fail& p) { return fmt::format("fail:{}", p.text); },
                    },
                    phase);
}

void push_background_line(BackgroundAgentEntry& entry, std::string_view line) {
  if (entry.recent_lines.size() >= kMaxLines) entry.recent_lines.pop_front();
  entry.recent_lines.emplace_back(line);
}

void push_finished_background_agent(std::vector<FinishedBackgroundAgent>& finished, BackgroundAgentEntry entry,
                                    std::chrono::steady_clock::time_point now) {
  std::erase_if(finished, [&](const FinishedBackgroundAgent& f) {
    return std::chrono::duration_cast<std::chrono::seconds>(now - f.finished_at) >= kFinishedKeep;
  });
  finished.push_back({std::move(entry), now});
  if (finished.size() > kMaxFinished) finished.erase(finished.begin(), finished.end() - kMaxFinished);
}

void registry_add(DelegationRegistry& registry, std::string_view key, std::string_view agent_id,
                  std::string_view agent_name, std::string_view task) {
  std::lock_guard lock(registry.mu);
  if (const auto it = registry.running.find(key); it != registry.running.end()) {
    BackgroundAgentEntry older = std::move(it->second);
    registry.running.erase(it);
    push_finished_background_agent(registry.finished, std::move(older), registry.now());
  }
  BackgroundAgentEntry entry;
  entry.key = std::string(key);
  entry.agent_id = std::string(agent_id);
  entry.agent_name = std::string(agent_name);
  entry.task_summary = std::string(task);
  entry.phase = agent_phase::Thinking{};
  registry.running.emplace(std::string(key), std::move(entry));
}

void registry_set_status(DelegationRegistry& registry, std::string_view key, BackgroundAgentPhase phase,
                         std::uint64_t round, std::optional<std::string_view> line) {
  std::lock_guard lock(registry.mu);
  BackgroundAgentEntry* entry = live_entry(registry, key);
  if (entry == nullptr) return;
  entry->phase = std::move(phase);
  entry->tool_rounds = round;
  if (line) push_background_line(*entry, *line);
}

void registry_set_activity(DelegationRegistry& registry, std::string_view key, std::string_view activity) {
  std::lock_guard lock(registry.mu);
  if (BackgroundAgentEntry* entry = live_entry(registry, key)) entry->streaming_output = std::string(activity);
}

void registry_set_tool_counts(DelegationRegistry& registry, std::string_view key, std::uint64_t used,
                              std::uint64_t budget) {
  std::lock_guard lock(registry.mu);
  if (BackgroundAgentEntry* entry = live_entry(registry, key)) {
    entry->tool_used = used;
    entry->tool_max = budget;
  }
}

void registry_complete(DelegationRegistry& registry, std::string_view key, std::string_view result) {
  finish(registry, key, agent_phase::Done{std::string(result)});
}

void registry_fail(DelegationRegistry& registry, std::string_view key, std::string_view error) {
  finish(registry, key, agent_phase::Fail{std::string(error)});
}

void registry_register_control(DelegationRegistry& registry, std::string_view key, SharedControlBlock block) {
  std::lock_guard lock(registry.mu);
  registry.handles.insert_or_assign(std::string(key), std::move(block));
}

void release_delegation_handle(DelegationRegistry& registry, std::string_view key) {
  std::lock_guard lock(registry.mu);
  if (const auto it = registry.handles.find(key); it != registry.handles.end()) registry.handles.erase(it);
}

SharedControlBlock registry_control(const DelegationRegistry& registry, std::string_view key) {
  std::lock_guard lock(registry.mu);
  const auto it = registry.handles.find(key);
  return it == registry.handles.end() ? nullptr : it->second;
}

std::vector<BackgroundAgentStatus> read_background_agents(const DelegationRegistry& registry) {
  std::vector<BackgroundAgentStatus> views;
  std::lock_guard lock(registry.mu);
  views.reserve(registry.running.size() + registry.finished.size());
  for (const auto& [key, entry] : registry.running) views.push_back(view_of(entry));
  for (const auto& finished : registry.finished) views.push_back(view_of(finished.entry));
  return views;
}

}  // namespace zelt::tasks
