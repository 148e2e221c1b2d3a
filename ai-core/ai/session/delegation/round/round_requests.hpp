// The model requests of one delegation round, side by side: one job thread per round item, all
// answering on one channel, while the session's thread waits for them in steps of 100 ms and
// lets its caller's wait host act between steps (serve the session's commands, watch a stop
// flag, or nothing). The replies come back in the order they arrived.
//
// Threads: `run_round_requests` runs on the session's thread and returns only when every job
// thread it started has ended; the job threads share only the items' control blocks and the
// sending side of the channel. A request's own worker may outlive the round (subagent_request).
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "ai/session/delegation/records.hpp"
#include "ai/session/delegation/round/subagent_request.hpp"
#include "ai/session/turn_commands.hpp"
#include "base/channel.hpp"

namespace zelt::delegation {

// The waiting thread's host when the round runs inside the parent's turn: the thread's round
// command hook (records.hpp) when one is installed, else nothing.
struct TurnWaitHost {};
// The remote session pool's host: its stop flag for the session raises every stop flag of the
// round.
struct PoolWaitHost {
  std::shared_ptr<const std::atomic<bool>> stop;
};
// The terminal chat's host: nothing while waiting; a stop comes only through the flags.
struct TerminalWaitHost {};
// The session driver's host: drains the session's commands once, and a cancel among them (or
// one seen before) raises every stop flag of the round.
struct DriverWaitHost {
  session::TurnCommandPoller poller;
};
using RoundWaitHost = std::variant<TurnWaitHost, PoolWaitHost, TerminalWaitHost, DriverWaitHost>;

// What the host does after a wait step without a reply, with the round's control blocks.
void on_round_wait(const RoundWaitHost& host, std::span<const SharedControlBlock> controls);

using RoundReplyChannel = base::Channel<RoundReply>;

// How the round waits; members left empty take the real thing. Tests put in a receive that
// does not sleep, or request options of their own.
struct RoundRequestOptions {
  std::chrono::milliseconds wait{100};
  std::function<std::expected<RoundReply, base::ReceiveError>(RoundReplyChannel&, std::chrono::milliseconds)> receive;
  // What each job's request waits with and calls.
  SubagentRequestOptions request;
};

// Runs the requests of `items` side by side with `settings` (the round's copy of the session's
// configuration) and gives the replies in order of arrival: one per item that answered, fewer
// when job threads ended without answering. A job thread that cannot be started answers at once
// with "委派 API 线程无法启动". `controls` are the items' control blocks, which the host may stop.
std::vector<RoundReply> run_round_requests(std::vector<RoundItem> items, const config::AiConfig& settings,
                                           std::span<const SharedControlBlock> controls, const RoundWaitHost& host,
                                           const RoundRequestOptions& options = {});

}  // namespace zelt::delegation
