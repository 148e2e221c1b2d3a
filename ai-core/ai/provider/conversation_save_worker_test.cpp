#include "ai/provider/conversation_save_worker.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>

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

}  // namespace
}  // namespace zelt::provider
