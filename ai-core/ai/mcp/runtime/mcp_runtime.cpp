#include "ai/mcp/runtime/mcp_runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "base/channel.hpp"
#include "base/thread_name.hpp"

namespace zelt::mcp {

namespace {

enum class RuntimeThread { None, Worker, Blocking };
thread_local RuntimeThread t_runtime_thread = RuntimeThread::None;

// How long a stand-in driver runs the I/O context between looks at whether it may stop.
constexpr auto kStandInSlice = std::chrono::milliseconds(20);

struct Runtime {
  boost::asio::io_context io{static_cast<int>(kMcpRuntimeWorkers)};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work = boost::asio::make_work_guard(io);
  base::Channel<std::function<void()>> jobs;
};

// Built once and never destroyed: its threads run until the process ends.
Runtime* g_runtime = nullptr;
std::string g_build_error;
std::once_flag g_build_once;

void start_thread(RuntimeThread kind, std::function<void()> body) {
  std::thread([kind, body = std::move(body)] {
    base::name_this_thread(kMcpRuntimeThreadName);
    t_runtime_thread = kind;
    body();
  }).detach();
}

void build_mcp_runtime() {
  try {
    auto* runtime = new Runtime();
    for (std::size_t i = 0; i < kMcpRuntimeWorkers; ++i)
      start_thread(RuntimeThread::Worker, [runtime] { runtime->io.run(); });
    for (std::size_t i = 0; i < kMcpRuntimeBlockingThreads; ++i)
      start_thread(RuntimeThread::Blocking, [runtime] {
        while (auto job = runtime->jobs.receive()) (*job)();
      });
    g_runtime = runtime;
  } catch (const std::exception& e) {
    // A runtime that cannot be built (no threads to be had) fails every use with the same text,
    // rather than ending the process.
    g_build_error = fmt::format("MCP 运行时无法创建: {}", e.what());
  }
}

std::expected<Runtime*, std::string> mcp_runtime() {
  std::call_once(g_build_once, build_mcp_runtime);
  if (g_runtime == nullptr) return std::unexpected(g_build_error);
  return g_runtime;
}

}  // namespace

std::expected<void, std::string> run_mcp_blocking_job(std::function<void()> job) {
  auto runtime = mcp_runtime();
  if (!runtime) return std::unexpected(std::move(runtime.error()));
  (*runtime)->jobs.send(std::move(job));
  return {};
}

bool on_mcp_runtime_thread() { return t_runtime_thread != RuntimeThread::None; }

McpOperationOutput run_on_mcp_runtime(McpAsyncOperation operation) {
  auto runtime = mcp_runtime();
  if (!runtime) return std::unexpected(std::move(runtime.error()));
  boost::asio::io_context& io = (*runtime)->io;

  // A worker that blocks here hands its share of driving the context to a blocking thread until
  // the operation is over.
  auto stand_in_done = std::make_shared<std::atomic<bool>>(false);
  if (t_runtime_thread == RuntimeThread::Worker)
    (*runtime)->jobs.send([&io, stand_in_done] {
      while (!stand_in_done->load()) io.run_one_for(kStandInSlice);
    });

  auto result = std::make_shared<std::promise<McpOperationOutput>>();
  auto answered = std::make_shared<std::atomic<bool>>(false);
  std::future<McpOperationOutput> output = result->get_future();
  boost::asio::post(io, [&io, operation = std::move(operation), result, answered] {
    operation(io, [result, answered](McpOperationOutput out) {
      if (!answered->exchange(true)) result->set_value(std::move(out));
    });
  });
  McpOperationOutput out = output.get();
  stand_in_done->store(true);
  return out;
}

}  // namespace zelt::mcp
