#include "ai/remote/http/remote_worker.hpp"

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/pooled_turn.hpp"
#include "ai/session/remote_phase.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {

namespace {

constexpr std::string_view kLogTarget = "ai.remote";
constexpr std::chrono::milliseconds kIdleWait{50};

std::atomic<bool>& worker_started() {
  static std::atomic<bool> started{false};
  return started;
}

}  // namespace

void answer_remote_inbound_batch(std::vector<RemoteInbound> batch, const RemoteInboundAnswer& answer) {
  const std::shared_ptr<session::RemoteRuntime> runtime = session::remote_runtime();
  for (RemoteInbound& message : batch) {
    if (session::take_final_reply_waiter(runtime->phases, message.source)) {
      release_remote_turn(message, "headless_worker:fallback_handled（本批已被降级路径处理）");
      continue;
    }
    std::string reply;
    try {
      reply = answer(message);
    } catch (...) {
      log::error(kLogTarget, "远程回合 panic，已捕获并继续（source=" + message.source + "）");
      reply = std::string(kRemoteWorkerFailure);
    }
    const bool delivered = message.reply && message.reply->send(reply);
    if (!delivered) remote::send_to_remote_chat(*runtime, message.source, reply);
  }
}

std::string answer_remote_inbound(const RemoteInbound& message) {
  const config::AiConfig config = config_store::current_ai_config();
  const std::vector<remote::InboundAttachment> files = remote_inbound_attachments(message.attachments);
  const std::optional<std::string_view> key =
      message.message_id ? std::optional<std::string_view>(*message.message_id) : std::nullopt;
  return remote::handle_remote_inbound_text(session::remote_runtime(), config, message.source, message.text, files,
                                            key);
}

void run_headless_remote_worker() {
  for (;;) answer_remote_inbound_batch(take_remote_inbound_within(kIdleWait), answer_remote_inbound);
}

bool start_remote_pool_worker() {
  if (worker_started().exchange(true)) return true;
  try {
    std::thread([] {
      base::name_this_thread("remote-worker");
      run_headless_remote_worker();
    }).detach();
  } catch (const std::system_error& error) {
    worker_started() = false;
    log::error(kLogTarget, std::string("远程 worker 线程启动失败: ") + error.what());
    return false;
  }
  set_remote_worker_running(true);
  // What an earlier run acknowledged and never handed to its worker is this worker's first batch.
  redeliver_remote_receipts();
  return true;
}

}  // namespace zelt::remote_http
