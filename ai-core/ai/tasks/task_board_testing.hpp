// Test helpers of the task board: fixed clocks, a fresh board file for every test, the board's
// text and the log lines written since a mark. Header-only; tests only.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/tasks/task_board_handle.hpp"
#include "ai/tasks/task_board_store.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"

namespace zelt::tasks::testing {

inline constexpr std::int64_t kNow = 1741348800;  // 2025-03-07 12:00 UTC

inline base::WallClock clock_at(std::int64_t secs) {
  return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
}

inline TaskItem task(std::string id, std::optional<std::string> conversation = std::nullopt,
                     std::int64_t created = kNow) {
  auto item = new_task_board_item(id, "任务 " + id, clock_at(created));
  item.conversation_id = std::move(conversation);
  return item;
}

class TaskBoardFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(task_board_path().parent_path(), ec);
    log::ensure_log_initialized();
    log_mark_ = log::testing::read_file(log::current_log_path()).size();
  }

  static void write_board_file(const std::string& text) {
    std::filesystem::create_directories(task_board_path().parent_path());
    std::ofstream(task_board_path(), std::ios::binary) << text;
  }
  static std::string board_file() { return log::testing::read_file(task_board_path()); }
  std::string new_log() const { return log::testing::read_file(log::current_log_path()).substr(log_mark_); }

  static BackgroundTaskBoard board_with(std::vector<TaskItem> tasks, std::optional<std::string> conversation,
                                        bool persistent = true) {
    auto board = new_background_task_board(clock_at(kNow));
    board.persistent = persistent;
    board->tasks = std::move(tasks);
    board->current_conversation_id = std::move(conversation);
    return board;
  }

 private:
  std::size_t log_mark_ = 0;
};

}  // namespace zelt::tasks::testing
