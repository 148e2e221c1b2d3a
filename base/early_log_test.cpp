#include "base/early_log.hpp"

#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace zelt::base {
namespace {

struct Recorder {
  std::mutex mu;
  std::vector<EarlyLogEntry> seen;
  LogSink sink() {
    return [this](std::string_view level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mu);
      seen.push_back({std::string(level), std::string(target), std::string(message)});
    };
  }
};

TEST(EarlyLogTest, FullQueueDropsTheOldestAndTheSinkReceivesTheRestInOrder) {
  EarlyLog log;
  for (int i = 1; i <= 129; ++i) log.push("INFO", "paths", std::to_string(i));
  auto queued = log.queued();
  ASSERT_EQ(queued.size(), EarlyLog::kCapacity);
  EXPECT_EQ(queued.front().message, "2");

  Recorder first, second;
  log.install_sink(first.sink());
  log.install_sink(second.sink());  // set once: ignored
  log.push("WARN", "tls", "after");

  ASSERT_EQ(first.seen.size(), 129u);
  for (int i = 0; i < 128; ++i) ASSERT_EQ(first.seen[i].message, std::to_string(i + 2));
  EXPECT_EQ(first.seen.back().level, "WARN");
  EXPECT_EQ(first.seen.back().target, "tls");
  EXPECT_EQ(first.seen.back().message, "after");
  EXPECT_TRUE(second.seen.empty());
  EXPECT_TRUE(log.queued().empty());
}

TEST(EarlyLogTest, EntriesPushedWhileTheSinkIsInstalledAreDeliveredExactlyOnce) {
  EarlyLog log;
  Recorder rec;
  constexpr int kThreads = 4, kEach = 30;  // together within the queue's capacity
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kEach; ++i) log.push("INFO", "t", std::to_string(t * 100 + i));
      });
    log.install_sink(rec.sink());
  }
  ASSERT_EQ(rec.seen.size(), static_cast<std::size_t>(kThreads * kEach));
  std::set<std::string> distinct;
  for (const auto& e : rec.seen) distinct.insert(e.message);
  EXPECT_EQ(distinct.size(), rec.seen.size());
  // Each thread's own entries keep their order.
  for (int t = 0; t < kThreads; ++t) {
    int last = -1;
    for (const auto& e : rec.seen) {
      int v = std::stoi(e.message);
      if (v / 100 != t) continue;
      EXPECT_GT(v, last);
      last = v;
    }
  }
}

TEST(EarlyLogTest, EmptySinkIsIgnored) {
  EarlyLog log;
  log.install_sink(nullptr);
  log.push("INFO", "x", "kept");
  Recorder rec;
  log.install_sink(rec.sink());
  ASSERT_EQ(rec.seen.size(), 1u);
  EXPECT_EQ(rec.seen[0].message, "kept");
}

}  // namespace
}  // namespace zelt::base
