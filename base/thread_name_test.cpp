#include "base/thread_name.hpp"

#include <pthread.h>

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

TEST(ThreadName, IsCutAtFifteenBytesWithoutSplittingACharacter) {
  const struct {
    const char* name;
    const char* shown;
  } cases[] = {
      {"conv-save", "conv-save"},
      {"zelt-agent-tasks", "zelt-agent-task"},
      {"vault-lock-heartbeat", "vault-lock-hear"},
      // "task-" and three three-byte characters are 14 bytes; the fourth would end at byte 17.
      {"task-日报汇总", "task-日报汇"},
      {"task-1234567890", "task-1234567890"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(thread_name_within_limit(c.name), c.shown);
  }
}

TEST(ThreadName, TheRunningThreadCarriesTheCutName) {
  std::string seen;
  std::thread worker([&] {
    name_this_thread("task-日报汇总");
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen = buffer;
  });
  worker.join();
  EXPECT_EQ(seen, "task-日报汇");
}

}  // namespace
}  // namespace zelt::base
