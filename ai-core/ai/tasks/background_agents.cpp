#include "ai/tasks/background_agents.hpp"

#include <fmt/format.h>

#include "base/overloaded.hpp"

namespace zelt::tasks {

namespace {

constexpr std::size_t kMaxLines = 10;
constexpr std::size_t kMaxFinished = 20;
constexpr std::chrono::seconds kFinishedKeep{30};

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

}  // namespace zelt::tasks
