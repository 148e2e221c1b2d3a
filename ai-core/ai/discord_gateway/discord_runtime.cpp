#include "ai/discord_gateway/discord_runtime.hpp"

#include <utility>

#include <boost/asio/post.hpp>

#include "ai/discord_gateway/discord_runtime_loop.hpp"
#include "base/thread_name.hpp"

namespace zelt::discord_gateway {

DiscordRuntime::DiscordRuntime() : loop_(std::make_unique<Loop>()) {
  try {
    for (std::size_t i = 0; i < kLoopThreads; ++i)
      loop_->threads.emplace_back([io = &loop_->io] {
        base::name_this_thread("zelt-discord-io");
        io->run();
      });
  } catch (...) {
    loop_->io.stop();
    for (std::thread& thread : loop_->threads) thread.join();
    throw;
  }
}

DiscordRuntime::~DiscordRuntime() {
  loop_->work.reset();
  loop_->io.stop();
  for (std::thread& thread : loop_->threads) thread.join();
  loop_->blocking.join();
}

void DiscordRuntime::spawn_blocking(std::function<void()> task) {
  boost::asio::post(loop_->blocking, std::move(task));
}

DiscordRuntime::Loop& DiscordRuntime::loop() { return *loop_; }

}  // namespace zelt::discord_gateway
