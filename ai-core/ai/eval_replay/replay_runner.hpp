// Replaying one evaluation case against a real agent session: the case's fresh workspace and
// its mock model server (`prepare_eval_workspace`), then its steps through the production turn
// loop (`run_replay_case`), approving the confirmations the case does not decide itself, and
// what happened gathered into a `SimulatedRun`.
//
// A replay runs the case's tool calls for real and approves them itself: only the compiled-in
// cases are ever replayed, never a case file from outside.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "ai/config/ai_config.hpp"
#include "ai/eval_replay/replay_observations.hpp"
#include "ai/eval_replay/simulated_run.hpp"
#include "ai/evaluation/golden_trajectory.hpp"
#include "ai/evaluation/mock_llm_server.hpp"
#include "base/cancel_flag.hpp"
#include "base/error.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::eval_replay {

// Changes the replay configuration once before anything else (the level-1 gate's baseline or
// candidate).
using ReplayConfigHook = std::function<void(config::AiConfig&)>;

// The mock server's shared state that a run reads when it ends, and the approval flag it sets
// when the plan is approved (only for a case run by the plan-gate script).
struct ReplayServerHandles {
  std::shared_ptr<evaluation::MockRequestLog> request_log;
  std::shared_ptr<std::atomic<std::uint64_t>> request_counter;
  std::shared_ptr<std::atomic<bool>> approval_flag;
};

// What a run may change for its tests: the cancel watcher's clock.
struct ReplayRunOptions {
  CancelWatchClock watch_clock;
};

// At most this many approval rounds follow one turn.
inline constexpr int kMaxReplayApprovalRounds = 6;

// The error of an agent id that names neither a built-in nor a custom agent.
inline constexpr std::string_view kUnknownReplayAgent = "内置 agent 应存在";

// Runs one turn with `cancel` in the session's cancel slot and, while `auto_approve` holds and
// calls wait for confirmation, runs them as approved and continues (at most 6 rounds). A turn
// that ends with a model error leaves its display text in `turn_error`.
void run_replay_turn(session::Session& session, const config::AiConfig& config, std::string_view agent_id,
                     const config::AgentProfile& profile, const base::CancelFlag& cancel,
                     std::optional<std::string>& turn_error, bool auto_approve);

// Replays the case's steps against a session of the replay configuration for the mock server
// on 127.0.0.1:`port` and gathers the run. Fails only when the agent does not resolve
// ("内置 agent 应存在") or a watcher thread cannot start.
Result<SimulatedRun> run_replay_case(const evaluation::GoldenTrajectory& trajectory, std::uint16_t port,
                                     const std::filesystem::path& workspace, const ReplayServerHandles& server,
                                     const ReplayConfigHook& hook = {}, const ReplayRunOptions& options = {});

// Prepares {root}/"workspace" with the case's fixtures (and {root}/"extra-auth" when the case asks
// for it), starts the mock server with the case's rules or its plan-gate script, runs the case and
// stops the server. A preparation that stops before the case runs fails with its label and the
// error text ("prepare eval workspace: …", "bind mock llm: …", or the text about
// `tool_sequence_contains` for a rule-less case without tools).
Result<SimulatedRun> prepare_eval_workspace(const evaluation::GoldenTrajectory& trajectory,
                                            const std::filesystem::path& root, const ReplayConfigHook& hook = {},
                                            const ReplayRunOptions& options = {});

// The failure of a rule-less case whose `tool_sequence_contains` is empty.
inline constexpr std::string_view kReplayNeedsScript =
    "Replay 用例需在 tool_sequence_contains 声明免确认写工具（如 memory_note），或在 mock 里给剧本";

}  // namespace zelt::eval_replay
