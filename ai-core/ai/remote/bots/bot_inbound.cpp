#include "ai/remote/bots/bot_inbound.hpp"

#include <algorithm>
#include <thread>

#include "ai/config_store/config_store.hpp"
#include "ai/remote/inbound.hpp"
#include "base/channel.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::remote {

BotInbound process_bot_inbound() {
  return [](std::string_view source, std::string_view text, std::optional<std::string_view> message_key) {
    const config::AiConfig config = config_store::current_ai_config();
    return handle_remote_inbound(session::remote_runtime(), config, source, text, {}, message_key);
  };
}

bool pause_unless_stopped(std::chrono::milliseconds duration, const std::stop_token& stop) {
  // Short slices, so a stop is noticed soon; the bots' pauses are seconds long.
  constexpr std::chrono::milliseconds kSlice{50};
  const auto until = std::chrono::steady_clock::now() + duration;
  while (!stop.stop_requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, until - now));
  }
  return false;
}

struct BotWorkers::Ended {
  base::Channel<int> ends;
};

BotWorkers::BotWorkers(std::string_view log_target)
    : log_target_(log_target), ended_(std::make_shared<Ended>()) {}

BotWorkers::~BotWorkers() { wait_all(); }

bool BotWorkers::start(std::string_view thread_name, std::function<void()> work) {
  // Workers that ended since the last start are counted off, so the count stays small.
  while (running_ > 0 && ended_->ends.try_receive()) --running_;
  try {
    std::thread([name = std::string(thread_name), work = std::move(work), ended = ended_] {
      base::name_this_thread(name);
      work();
      ended->ends.send(1);
    }).detach();
  } catch (const std::system_error& e) {
    log::error(log_target_, std::string("无法创建消息处理线程: ") + e.what());
    return false;
  }
  ++running_;
  return true;
}

void BotWorkers::wait_all() {
  while (running_ > 0)
    if (ended_->ends.receive_for(std::chrono::seconds(1))) --running_;
}

}  // namespace zelt::remote
