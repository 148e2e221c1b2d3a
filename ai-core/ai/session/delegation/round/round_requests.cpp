#include "ai/session/delegation/round/round_requests.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "base/overloaded.hpp"

namespace zelt::delegation {
namespace {

void stop_all(std::span<const SharedControlBlock> controls) {
  for (const auto& control : controls)
    if (control) request_stop(*control);
}

// The sending side the job threads share: the last thread to end closes the channel, so the
// round stops waiting for replies that will never come.
struct Senders {
  std::shared_ptr<RoundReplyChannel> channel;
  std::atomic<std::size_t> running{0};
  void leave() {
    if (running.fetch_sub(1) == 1) channel->close();
  }
};

}  // namespace

void on_round_wait(const RoundWaitHost& host, std::span<const SharedControlBlock> controls) {
  std::visit(base::Overloaded{
                 [&](const TurnWaitHost&) { run_round_command_hook(controls); },
                 [&](const PoolWaitHost& pool) {
                   if (pool.stop && pool.stop->load()) stop_all(controls);
                 },
                 [](const TerminalWaitHost&) {},
                 [&](const DriverWaitHost& driver) {
                   std::vector<session::SharedFlag> flags;
                   flags.reserve(controls.size());
                   // Each stop flag shares its control block's lifetime.
                   for (const auto& control : controls)
                     if (control) flags.emplace_back(control, &control->stop);
                   driver.poller(flags);
                 },
             },
             host);
}

std::vector<RoundReply> run_round_requests(std::vector<RoundItem> items, const config::AiConfig& settings,
                                           std::span<const SharedControlBlock> controls, const RoundWaitHost& host,
                                           const RoundRequestOptions& options) {
  auto senders = std::make_shared<Senders>();
  senders->channel = std::make_shared<RoundReplyChannel>();
  const std::size_t expected = items.size();
  std::vector<RoundReply> replies;
  replies.reserve(expected);
  {
    std::vector<std::jthread> scope;
    scope.reserve(expected);
    // Counted before any thread starts, so an early finisher cannot close the channel on the rest.
    senders->running = expected + 1;
    for (auto& item : items) {
      const std::string key = item.key;
      SubagentRequestJob job{settings, senders->channel, std::move(item), options.request};
      try {
        scope.emplace_back([senders, job = std::move(job)]() mutable {
          subagent_request_job(std::move(job));
          senders->leave();
        });
      } catch (const std::system_error&) {
        senders->channel->send(RoundReply{key, std::string(kRequestWorkerNotStartedText)});
        senders->leave();
      }
    }
    senders->leave();

    while (replies.size() < expected) {
      auto received = options.receive ? options.receive(*senders->channel, options.wait)
                                      : senders->channel->receive_for(options.wait);
      if (received) {
        replies.push_back(std::move(*received));
        continue;
      }
      if (received.error() == base::ReceiveError::Closed) break;
      on_round_wait(host, controls);
    }
    // Leaving the scope joins every job thread.
  }
  return replies;
}

}  // namespace zelt::delegation
