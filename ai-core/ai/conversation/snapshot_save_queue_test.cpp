#include "ai/conversation/snapshot_save_queue.hpp"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_testing.hpp"

namespace zelt::conversation {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

class SnapshotSaveQueueTest : public testing::ConversationStoreTest {
 protected:
  void TearDown() override { install_turn_tail_compactor({}); }

  static ConversationSnapshot snapshot(std::string id, std::string summary) {
    ConversationSnapshot s;
    s.meta = new_conversation_meta("assistant", std::nullopt, std::nullopt, 1);
    s.meta.id = std::move(id);
    s.rolling_summary = std::move(summary);
    return s;
  }
  // Holds the process's saver on a job until the returned promise is set.
  static std::promise<void> hold_saver() {
    std::promise<void> gate;
    auto released = std::make_shared<std::shared_future<void>>(gate.get_future().share());
    EXPECT_TRUE(provider::conversation_save_sender()->send([released] { released->wait(); }));
    return gate;
  }
};

TEST_F(SnapshotSaveQueueTest, OnlyTheNewestQueuedSaveOfAConversationIsWritten) {
  std::vector<std::pair<std::string, std::uint64_t>> trimmed;
  install_turn_tail_compactor([&](std::string_view id, std::uint64_t seq) { trimmed.emplace_back(id, seq); });
  std::promise<void> gate = hold_saver();
  enqueue_snapshot_save(snapshot("c1", "first"), 1, "c1");
  enqueue_snapshot_save(snapshot("c1", "second"), 0, "c1");
  enqueue_snapshot_save(snapshot("c1", "third"), 7, "c1");
  enqueue_snapshot_save(snapshot("c2", "other"), 0, "c2");
  EXPECT_FALSE(flush_snapshot_saves(0ns));
  gate.set_value();
  ASSERT_TRUE(flush_snapshot_saves(10s));
  EXPECT_EQ(load_conversation_snapshot("c1")->rolling_summary, "third");
  EXPECT_EQ(load_conversation_snapshot("c2")->rolling_summary, "other");
  EXPECT_EQ(log_count("跳过过期会话快照（gen "), 2u);
  EXPECT_EQ(trimmed, (std::vector<std::pair<std::string, std::uint64_t>>{{"c1", 7}}));
}

TEST_F(SnapshotSaveQueueTest, FailingAndThrowingSavesAreLoggedAndTheSaverGoesOn) {
  ConversationSnapshot bad = snapshot("../escape", "x");
  enqueue_snapshot_save(bad, 0, "../escape");
  install_turn_tail_compactor([](std::string_view, std::uint64_t) { throw std::runtime_error("boom"); });
  enqueue_snapshot_save(snapshot("thrower", "x"), 3, "thrower");
  enqueue_snapshot_save(snapshot("after", "ok"), 0, "after");
  ASSERT_TRUE(flush_snapshot_saves(10s));
  EXPECT_EQ(log_count("保存会话失败: "), 1u);
  EXPECT_EQ(log_count("会话保存线程 panic（已继续处理后续）: thrower"), 1u);
  EXPECT_TRUE(load_conversation_snapshot("after").has_value());
}

TEST_F(SnapshotSaveQueueTest, WithTheSaverGoneTheCallerSaves) {
  auto closed = std::make_shared<provider::ConversationSaveChannel>();
  closed->close();
  SnapshotSaveQueue queue(closed);
  queue.enqueue(snapshot("direct", "now"), 0, "direct");
  EXPECT_EQ(load_conversation_snapshot("direct")->rolling_summary, "now");
  queue.enqueue(snapshot("a/b", "x"), 0, "a/b");
  EXPECT_EQ(log_count("同步兜底保存失败: "), 1u);
  EXPECT_FALSE(queue.flush(1s));
}

}  // namespace
}  // namespace zelt::conversation
