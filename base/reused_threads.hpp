// Detached background work on threads kept for reuse: a task starts at once on the waiting thread
// that finished its last task most recently, else on a new thread. A thread that finds no task
// for `kReusedThreadIdleLife` ends. So a stream that starts helper threads per request pays for
// the thread start once, not on every request.
//
// A task must leave no thread-local state behind (the scope guards of the log, the secret guard
// and the governor restore theirs) and must not rely on its thread's name. Any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace zelt::base {

inline constexpr std::chrono::seconds kReusedThreadIdleLife{30};

// Runs `task` as std::thread(task).detach() would: it starts at once and nothing waits for it.
// Throws std::system_error, like std::thread, when no thread is free and none can be started.
void run_detached(std::function<void()> task);

// Threads now waiting for a task; for tests.
std::size_t idle_reused_threads();

}  // namespace zelt::base
