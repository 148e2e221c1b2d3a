#include "ai/remote/progress_state.hpp"

#include <gtest/gtest.h>

namespace zelt::remote {
namespace {

TEST(ProgressState, TheNewRecordReplacesTheChatsEarlierOneAndTheLockIsReleased) {
  ChatProgressBoard board;
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::seconds(10));
  const auto t1 = t0 + std::chrono::seconds(5);

  EXPECT_FALSE(store_progress_state(std::unique_lock(board.mu), board.chats, "chat-1", {"读取文件", t0}));
  EXPECT_TRUE(board.mu.try_lock()) << "the lock is released";
  board.mu.unlock();

  const auto earlier = store_progress_state(std::unique_lock(board.mu), board.chats, "chat-1", {"运行测试", t1});
  EXPECT_EQ(earlier, (ChatProgressState{"读取文件", t0}));
  EXPECT_FALSE(store_progress_state(std::unique_lock(board.mu), board.chats, "chat-2", {"写入", t1}));

  std::lock_guard lock(board.mu);
  EXPECT_EQ(board.chats.size(), 2u);
  EXPECT_EQ(board.chats.at("chat-1"), (ChatProgressState{"运行测试", t1}));
}

}  // namespace
}  // namespace zelt::remote
