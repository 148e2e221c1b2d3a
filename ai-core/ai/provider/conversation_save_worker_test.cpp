#include "ai/provider/conversation_save_worker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/provider/provider_log.hpp"

namespace zelt::provider {
namespace {

TEST(ConversationSaveWorker, OneWorkerNamedConvSaveRunsJobsInOrder) {
  const auto sender = conversation_save_sender();
  EXPECT_EQ(sender, conversation_save_sender());

  auto done = std::make_shared<base::Channel<std::string>>();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sender->send([done, i] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      done->send(std::string(name) + "#" + std::to_string(i));
    }));
  }
  for (int i = 0; i < 3; ++i) {
    const auto got = done->receive_for(std::chrono::seconds(10));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, "conv-save#" + std::to_string(i));
  }
}

TEST(ConversationSaveWorker, AThrowingJobIsLoggedAndTheNextOneRuns) {
  ScopedLogCapture log;
  const auto sender = conversation_save_sender();
  auto done = std::make_shared<base::Channel<int>>();
  ASSERT_TRUE(sender->send([] { throw std::runtime_error("disk full"); }));
  ASSERT_TRUE(sender->send([] { throw 42; }));
  ASSERT_TRUE(sender->send([done] { done->send(1); }));
  ASSERT_TRUE(done->receive_for(std::chrono::seconds(10)).has_value());
  EXPECT_EQ(log.messages(kLogConversationSave),
            (std::vector<std::string>{"会话保存任务失败: disk full", "会话保存任务失败: 未知异常"}));
}

}  // namespace
}  // namespace zelt::provider
