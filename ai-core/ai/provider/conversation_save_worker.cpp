#include "ai/provider/conversation_save_worker.hpp"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace zelt::provider {
namespace {

void run_save_loop(const std::shared_ptr<ConversationSaveChannel>& jobs) {
  pthread_setname_np(pthread_self(), "conv-save");
  while (auto job = jobs->receive()) {
    if (*job) (*job)();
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
