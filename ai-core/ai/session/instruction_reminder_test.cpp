#include "ai/session/instruction_reminder.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/session/session.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

namespace fs = std::filesystem;

// A session working in a project with an AGENTS.md, whose turn wrote `src/a.cpp`.
class InstructionReminder : public ::testing::Test {
 protected:
  InstructionReminder() {
    root_ = fs::canonical(dir_.path());
    std::ofstream(root_ / "AGENTS.md") << "# Project\n";
    session_.config.project_root = root_.string();
    session_.turn_tracking.evidence.written_files = {(root_ / "src" / "a.cpp").string()};
  }

  // The number of reminders in the history after a round at `round`.
  std::size_t round(std::uint64_t round, bool report = false) {
    session_.model_reply_count = round;
    remind_instruction_file_freshness(session_, report);
    std::size_t n = 0;
    for (const auto& message : session_.history())
      if (message.role == "user" && message.content_text() && *message.content_text() == kInstructionReminderText) ++n;
    return n;
  }

  config::testing::LogLines log_;
  zelt::testing::ScopedTempDir dir_;
  fs::path root_;
  Session session_;
};

TEST_F(InstructionReminder, OnceInTwentyRounds) {
  EXPECT_EQ(round(3), 1u);
  EXPECT_EQ(log_.count("保鲜提醒已注入（本轮改了项目文件）"), 1u);
  EXPECT_EQ(round(22, true), 1u);
  EXPECT_EQ(log_.count("保鲜提醒跳过：cooldown"), 1u);
  EXPECT_EQ(round(23), 2u);
  EXPECT_TRUE(session_.instruction_reminder.given);
  EXPECT_EQ(session_.instruction_reminder.round, 23u);
}

TEST_F(InstructionReminder, NoneAfterTheUserDeclinedTheInstructionFile) {
  session_.parked.project_doc_declined = true;
  EXPECT_EQ(round(1), 0u);
  EXPECT_EQ(round(40, true), 0u);
  EXPECT_EQ(log_.count("保鲜提醒跳过：user_declined"), 1u);
}

TEST_F(InstructionReminder, ATaskRunLogsUnattendedOnce) {
  session_.scheduled_context = nlohmann::json::object();
  EXPECT_EQ(round(1, true), 0u);
  EXPECT_EQ(round(30, true), 0u);
  session_.scheduled_context.reset();
  session_.plan_pending = true;
  session_.config.task.plan_mode = config::PlanMode::Explore;
  EXPECT_EQ(round(60, true), 0u);
  EXPECT_EQ(log_.count("保鲜提醒跳过：unattended"), 1u);
  EXPECT_EQ(log_.count("保鲜提醒跳过：write_blocked"), 0u) << "one skip line a session";
}

TEST_F(InstructionReminder, TheNarrowCheckWantsAChangeInsideTheRootAndAnInstructionFile) {
  session_.turn_tracking.evidence.written_files = {"/elsewhere/a.cpp", (root_ / ".." / "b.cpp").string()};
  EXPECT_EQ(round(1), 0u);
  session_.turn_tracking.evidence.written_files = {"src/a.cpp"};
  fs::remove(root_ / "AGENTS.md");
  EXPECT_EQ(round(2), 0u);
  std::ofstream(root_ / "CLAUDE.md") << "# Project\n";
  EXPECT_EQ(round(3), 1u);
}

}  // namespace
}  // namespace zelt::session
