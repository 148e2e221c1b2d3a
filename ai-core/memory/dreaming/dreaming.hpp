// Dreaming: the periodic consolidation of the memory store. A sweep runs the agent pass
// (dream_pass.hpp) for each agent, rewrites the report DREAMS.md and records when it ran and what
// it found under the store's meta keys "dreaming_last_run" and "dreaming_last_result". Sweeps
// start from the scheduler's hook (dreaming_start.hpp), the `/dreaming` command, the memory API
// and the `memory` subcommand; the last three also show the status text and promote the staged
// rows by hand. Every operation opens the memory backend of the configuration as currently
// loaded, while the settings come from the configuration passed in. Texts are English or Chinese
// by `prompt_language`. Any thread; two sweeps at once are allowed (the last report wins).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"
#include "base/time.hpp"
#include "memory/dreaming/dream_pass.hpp"
#include "memory/dreaming/dreaming_summary.hpp"

namespace zelt::memory {

inline constexpr std::string_view kDreamingLastRunKey = "dreaming_last_run";
inline constexpr std::string_view kDreamingLastResultKey = "dreaming_last_result";

// The agents a sweep visits: with `fan_out_all_agents` the built-in ones (in the configuration's
// language) that `hidden_builtin_agent_ids` does not list and every custom one, each once, in that
// order, or every built-in one when that leaves none; otherwise only "assistant".
std::vector<std::string> dreaming_agent_ids(const config::AiConfig& config);

// The report: data directory / "ai" / "memory" / "DREAMS.md".
std::filesystem::path dreams_md_path();

// The report of a sweep whose passes gave `sweep` (their lists appended in agent order), headed
// with `written_at` ("%Y-%m-%d %H:%M" local): the first 40 candidates, the first 20 clusters with
// their first 5 items, and every Deep line.
std::string render_dreams_md(const DreamAgentResult& sweep, config::PromptLanguage language,
                             std::string_view written_at);

// Whether the automatic sweep is due at `clock`'s time: the next occurrence of `frequency` (in the
// server's local zone) after the stored last run (missing or not a decimal integer: 0) has come.
// An empty or unusable `frequency` is never due. Backend errors are returned.
Result<bool> dreaming_sweep_due(const config::AiConfig& config,
                                const base::WallClock& clock = base::system_wall_clock());

// One sweep. Refused while memory is off (even forced), and unless `force`, while dreaming is off
// or not yet due. Agents: the visible built-in ones and the custom ones (every built-in one when
// that leaves none), or only "assistant" without `fan_out_all_agents`. A failing pass ends the
// sweep with its text and leaves the report and meta keys as they were; the report is written
// whole through a temporary file, then the meta keys.
Result<DreamingSummary> run_dreaming_sweep(const config::AiConfig& config, bool force,
                                           const base::WallClock& clock = base::system_wall_clock());

// The status text: the switch, the schedule, the gates, the last run and result, the pending
// staging rows (counted up to 5) and the report's path; "Memory store unavailable: {}" /
// "记忆库不可用: {}" when the backend cannot be opened. Never fails.
std::string format_dreaming_status(const config::AiConfig& config);

// Promotes the 50 best pending staging rows (phase "Deep·manual"), marking each "promoted" and
// logging "staging#{} → {}" under "memory.dreaming". The summary's `deep` is the number promoted.
// The first error ends the run; rows handled before stay promoted.
Result<DreamingSummary> promote_dream_staging(const config::AiConfig& config);

}  // namespace zelt::memory
