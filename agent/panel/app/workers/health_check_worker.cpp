#include "agent/panel/app/workers/health_check_worker.hpp"

#include <system_error>
#include <utility>

#include "base/reused_threads.hpp"

namespace zelt::panel {

void health_check_worker(AgentClient client, std::shared_ptr<base::Channel<bool>> reply) {
  reply->send(agent_health(client));
  reply->close();
}

void tick_health_probe(HealthProbe& probe, const AgentClient& client, std::chrono::steady_clock::time_point now) {
  const bool due = !probe.last_check || now - *probe.last_check >= kHealthCheckSpacing;
  if (due && !probe.reply) {
    probe.last_check = now;
    auto reply = std::make_shared<base::Channel<bool>>();
    try {
      base::run_detached([client, reply] { health_check_worker(client, reply); });
      probe.reply = std::move(reply);
    } catch (const std::system_error&) {
      // No thread now: the next try comes after the usual spacing.
    }
  }
  if (!probe.reply) return;
  auto answer = probe.reply->try_receive();
  if (answer) {
    probe.online = *answer ? AgentOnline::Online : AgentOnline::Offline;
    probe.reply.reset();
  } else if (answer.error() == base::ReceiveError::Closed) {
    probe.reply.reset();
  }
}

}  // namespace zelt::panel
