// The process-wide MCP runtime: one asynchronous I/O context driven by 4 worker threads, and at
// most 8 threads for blocking jobs (later jobs wait in its queue), every thread named "zelt-mcp".
// It is built once, by its first user (concurrent first users wait for that one build), and
// lives until the process ends. The pool runs its call jobs on the blocking threads; network
// transports run their operations on the I/O context through run_on_mcp_runtime. Any thread.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace boost::asio {
class io_context;
}

namespace zelt::mcp {

// The settings the runtime is built with.
inline constexpr std::size_t kMcpRuntimeWorkers = 4;
inline constexpr std::size_t kMcpRuntimeBlockingThreads = 8;
inline constexpr const char* kMcpRuntimeThreadName = "zelt-mcp";

// Queues `job` for a blocking thread of the runtime, building the runtime on first use. Error:
// "MCP 运行时无法创建: {reason}" when the runtime could not be built, for this and every later use
// (there is no second attempt); the job is then dropped without running.
std::expected<void, std::string> run_mcp_blocking_job(std::function<void()> job);

// True on a thread the runtime started (a worker or a blocking thread).
bool on_mcp_runtime_thread();

// One output of an asynchronous operation: its text, or its error text.
using McpOperationOutput = std::expected<std::string, std::string>;

// An asynchronous operation: started with the runtime's I/O context, it calls `complete` exactly
// once, from any thread, with its output.
using McpAsyncOperation =
    std::function<void(boost::asio::io_context& io, std::function<void(McpOperationOutput)> complete)>;

// Runs `operation` on the runtime and blocks the calling thread until it has completed; gives its
// output unchanged (the bridge adds no time-out: the operation carries its own). Called on a
// worker thread, the worker's duty of driving the I/O context goes to a blocking thread while
// this one blocks, so the runtime keeps its full number of drivers. Error: the runtime's build
// error.
McpOperationOutput run_on_mcp_runtime(McpAsyncOperation operation);

}  // namespace zelt::mcp
