// The Discord bot's own runtime: an event loop on a few threads that runs the gateway sessions,
// and a pool of blocking workers that runs the message tasks (attachment downloads, the agent's
// turn, the REST replies), so that the gateway keeps reading and beating while the agent works.
// The runtime outlives each session: a message task started by one session runs to its end while
// the bot reconnects. Destroying the runtime stops the loop and waits for the running tasks.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace zelt::discord_gateway {

class DiscordRuntime {
 public:
  // Event-loop threads, and the most blocking workers that run at once (tasks beyond wait).
  static constexpr std::size_t kLoopThreads = 2;
  static constexpr std::size_t kBlockingWorkers = 16;

  // Starts the threads; throws std::system_error when a thread cannot be created.
  DiscordRuntime();
  ~DiscordRuntime();
  DiscordRuntime(const DiscordRuntime&) = delete;
  DiscordRuntime& operator=(const DiscordRuntime&) = delete;

  // Runs `task` on a blocking worker and returns at once. Any thread.
  void spawn_blocking(std::function<void()> task);

  // The loop's inside (discord_runtime_loop.hpp), for the files that run sessions on it.
  struct Loop;
  Loop& loop();

 private:
  std::unique_ptr<Loop> loop_;
};

}  // namespace zelt::discord_gateway
