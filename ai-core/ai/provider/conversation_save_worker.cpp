#include "ai/provider/conversation_save_worker.hpp"

#include <exception>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "ai/provider/provider_log.hpp"
#include "base/thread_name.hpp"

namespace zelt::provider {
namespace {

// One failing save must not end the process (an exception leaving a thread terminates it) nor
// the saves queued behind it.
void run_job(ConversationSaveJob& job) {
  try {
    job();
  } catch (const std::exception& e) {
    provider_warn(kLogConversationSave, fmt::format("会话保存任务失败: {}", e.what()));
  } catch (...) {
    provider_warn(kLogConversationSave, "会话保存任务失败: 未知异常");
  }
}

void run_save_loop(const std::shared_ptr<ConversationSaveChannel>& jobs) {
  base::name_this_thread("conv-save");
  while (auto job = jobs->receive()) {
    if (*job) run_job(*job);
  }
}

std::shared_ptr<ConversationSaveChannel> start_worker() {
  auto jobs = std::make_shared<ConversationSaveChannel>();
  try {
    std::thread([jobs] { run_save_loop(jobs); }).detach();
  } catch (const std::system_error&) {
    // Nobody will read: refuse jobs so that enqueuers save on their own thread.
    jobs->close();
  }
  return jobs;
}

}  // namespace

std::shared_ptr<ConversationSaveChannel> conversation_save_sender() {
  static const std::shared_ptr<ConversationSaveChannel> jobs = start_worker();
  return jobs;
}

}  // namespace zelt::provider
