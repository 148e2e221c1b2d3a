// The headless remote worker: the one consumer of the inbound queue in a serving process. It takes
// the queued messages a batch at a time and answers each through the inbound routine's idle path
// on the current configuration; a failure while one message is handled becomes an apology to
// that chat, never a dead worker. Logs under "ai.remote".
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ai/remote/http/remote_inbound_queue.hpp"

namespace zelt::remote_http {

// The worker's answer to one message: the inbound routine's idle path in the real worker.
using RemoteInboundAnswer = std::function<std::string(const RemoteInbound& message)>;

// The answer when handling a message failed unexpectedly.
inline constexpr std::string_view kRemoteWorkerFailure = "⚠ 内部错误：本轮处理异常（已记录），请重试。";

// Answers `batch` in queue order. A message whose source the fallback path already answered
// (a final-reply waiter, taken here) is released with an empty reply and not run. Otherwise
// `answer` gives the reply, a thrown failure logging ERROR "远程回合 panic，已捕获并继续
// （source={}）" and giving kRemoteWorkerFailure. The reply goes into the message's channel; when
// the waiter has gone (the channel refuses it), a non-empty reply goes to the source's chat
// directly. The worker's thread.
void answer_remote_inbound_batch(std::vector<RemoteInbound> batch, const RemoteInboundAnswer& answer);

// The inbound routine's idle path (handle_remote_inbound_text) for `message` on the current
// configuration and the process's runtime.
std::string answer_remote_inbound(const RemoteInbound& message);

// The body of the worker's thread: waits up to 50 ms for messages, answers each batch; never
// returns.
[[noreturn]] void run_headless_remote_worker();

// Starts the worker's thread once per process and marks it running (so /chat waits for it and the
// idle path answers on the caller's thread); later calls do nothing. False when the thread could
// not be started (logged; the waiters then use the session pool).
bool start_remote_pool_worker();

}  // namespace zelt::remote_http
