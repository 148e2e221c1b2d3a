// The inside of DiscordRuntime, for the files that run sessions on it (Asio; .cpp files only).
#pragma once

#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "ai/discord_gateway/discord_runtime.hpp"

namespace zelt::discord_gateway {

struct DiscordRuntime::Loop {
  boost::asio::io_context io{static_cast<int>(kLoopThreads)};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
  boost::asio::thread_pool blocking{kBlockingWorkers};
  std::vector<std::thread> threads;
};

}  // namespace zelt::discord_gateway
