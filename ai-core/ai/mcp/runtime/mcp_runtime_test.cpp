#include "ai/mcp/runtime/mcp_runtime.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

namespace zelt::mcp {
namespace {

std::size_t runtime_threads_named_in_proc() {
  std::size_t count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == kMcpRuntimeThreadName) ++count;
  }
  return count;
}

TEST(McpRuntime, ConcurrentFirstUsersBuildOneRuntimeOfNamedThreads) {
  std::vector<std::future<bool>> ran;
  std::vector<std::jthread> users;
  std::vector<std::promise<bool>> promises(16);
  for (auto& promise : promises) ran.push_back(promise.get_future());
  for (auto& promise : promises)
    users.emplace_back([&promise] {
      auto queued = run_mcp_blocking_job([&promise] { promise.set_value(on_mcp_runtime_thread()); });
      if (!queued) promise.set_value(false);
    });
  for (auto& r : ran) EXPECT_TRUE(r.get());
  users.clear();
  // The jobs ran on the blocking threads; a worker that had no work yet may not have been
  // scheduled to name itself: the count is awaited (bounded), then checked exactly.
  const std::size_t all = kMcpRuntimeWorkers + kMcpRuntimeBlockingThreads;
  for (int i = 0; i < 500 && runtime_threads_named_in_proc() < all; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runtime_threads_named_in_proc(), all);
  EXPECT_FALSE(on_mcp_runtime_thread());
}

TEST(McpRuntime, TheBridgeBlocksUntilTheOperationCompletesAlsoOnAWorker) {
  // From a plain thread.
  auto plain = run_on_mcp_runtime([](boost::asio::io_context& io, auto complete) {
    boost::asio::post(io, [complete] { complete(std::string("done on ") + (on_mcp_runtime_thread() ? "runtime" : "?")); });
  });
  EXPECT_EQ(plain, "done on runtime");
  // An operation that, running on a worker, blocks on a second one through the bridge.
  auto nested = run_on_mcp_runtime([](boost::asio::io_context&, auto complete) {
    auto inner = run_on_mcp_runtime([](boost::asio::io_context& io, auto inner_complete) {
      boost::asio::post(io, [inner_complete] { inner_complete(std::string("inner")); });
    });
    complete(inner ? McpOperationOutput(*inner + " then outer") : inner);
  });
  EXPECT_EQ(nested, "inner then outer");
  EXPECT_EQ(run_on_mcp_runtime([](boost::asio::io_context&, auto complete) {
              complete(std::unexpected(std::string("MCP failed")));
            }),
            std::unexpected(std::string("MCP failed")));
}

}  // namespace
}  // namespace zelt::mcp
