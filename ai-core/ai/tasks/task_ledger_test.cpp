// The idempotency ledger of task runs: what a resumed run finds of the calls of an earlier one
// (finished, failed, or cut off in a process that died), and the thread's current ledger.
#include "ai/tasks/task_ledger.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "ai/tasks/task_files.hpp"
#include "ai/tasks/task_store_testing.hpp"

namespace zelt::tasks {
namespace {

class TaskLedger : public testing::TaskStoreTest {
 protected:
  void TearDown() override { restore_current_ledger(nullptr); }
  static std::filesystem::path journal(std::string_view task_id) { return *task_idempotency_path(task_id); }
  // The key's entry after the task's ledger is opened afresh from its journal.
  static std::optional<LedgerEntry> reopened_entry(std::string_view task_id, std::string_view key) {
    const LedgerRef previous = open_task_ledger(task_id);
    auto entry = current_ledger()->entry(key);
    restore_current_ledger(previous);
    return entry;
  }
};

TEST_F(TaskLedger, ACallKilledWithItsProcessStaysPending) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    open_task_ledger("ledger-kill");
    auto call = begin_tool_call("send-mail-1", "send_email");
    ::kill(::getpid(), SIGKILL);  // dies inside the call: no destructor runs
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  open_task_ledger("ledger-kill");
  EXPECT_TRUE(current_ledger_is_pending("send-mail-1"));
  EXPECT_FALSE(current_ledger_done_result("send-mail-1"));
  const auto entry = current_ledger()->entry("send-mail-1");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->tool, "send_email");
  EXPECT_EQ(entry->result, "");
}

TEST_F(TaskLedger, CallsEndDoneFailedOrInterrupted) {
  open_task_ledger("ledger-calls");
  {
    auto done = begin_tool_call("k-done", "write_file");
    ASSERT_TRUE(done);
    EXPECT_TRUE(current_ledger_is_pending("k-done"));
    complete_tool_call(*done, "wrote 3 bytes");
    fail_tool_call(*done, "ignored once finished");
    auto failed = begin_tool_call("k-failed", "shell");
    fail_tool_call(*failed, "exit 1");
    auto dropped = begin_tool_call("k-dropped", "shell");
  }
  const struct {
    const char* key;
    std::string_view status;
    std::string_view result;
  } cases[] = {{"k-done", kLedgerDone, "wrote 3 bytes"},
               {"k-failed", kLedgerFailed, "exit 1"},
               {"k-dropped", kLedgerFailed, kLedgerInterrupted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    for (const auto& entry : {current_ledger()->entry(c.key), reopened_entry("ledger-calls", c.key)}) {
      ASSERT_TRUE(entry);
      EXPECT_EQ(entry->status, c.status);
      EXPECT_EQ(entry->result, c.result);
    }
    EXPECT_FALSE(current_ledger_is_pending(c.key));
    EXPECT_EQ(current_ledger_done_result(c.key).has_value(), c.status == kLedgerDone);
  }
  EXPECT_EQ(current_ledger_done_result("k-done"), "wrote 3 bytes");
  EXPECT_FALSE(current_ledger_done_result("k-unknown"));
  EXPECT_FALSE(current_ledger_is_pending("k-unknown"));
  // One line per state: pending then the end of each call.
  EXPECT_EQ(line_count(journal("ledger-calls")), 6u);
}

TEST_F(TaskLedger, TheJournalsLaterLineOfAKeyWins) {
  write_file(journal("ledger-lines"),
             R"({"key":"k","tool":"shell","status":"pending","result":"","recorded_at":1})"
             "\nnot json\n"
             R"({"key":"k","tool":"shell","status":"done","result":"second","recorded_at":2})"
             "\r\n"
             R"({"key":"old","tool":"shell","recorded_at":3})"
             "\n");
  open_task_ledger("ledger-lines");
  EXPECT_EQ(current_ledger_done_result("k"), "second");
  EXPECT_EQ(current_ledger_done_result("old"), "") << "a line without a status is done";
}

TEST_F(TaskLedger, WithoutACurrentLedgerNothingIsRecorded) {
  EXPECT_FALSE(current_ledger());
  EXPECT_FALSE(begin_tool_call("k", "shell"));
  EXPECT_FALSE(current_ledger_is_pending("k"));
  EXPECT_FALSE(current_ledger_done_result("k"));
  EXPECT_FALSE(std::filesystem::exists(base::data_dir() / "ai" / "tasks"));

  // A task id without a journal path installs none, and hands back what was installed.
  const LedgerRef none = open_task_ledger("ledger-a");
  EXPECT_FALSE(none);
  const LedgerRef installed = current_ledger();
  ASSERT_TRUE(installed);
  for (const char* id : {"a b", "a.b", "", "任务"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(open_task_ledger(id), installed);
    EXPECT_FALSE(current_ledger());
    swap_current_ledger(installed);
  }
  // A call begun under a ledger and finished on a thread without one is only marked finished.
  auto call = begin_tool_call("k", "shell");
  restore_current_ledger(nullptr);
  complete_tool_call(*call, "result");
  EXPECT_TRUE(call->finished());
  EXPECT_TRUE(ledger_is_pending(*installed, "k"));
}

TEST_F(TaskLedger, ThreadsOfOneRunShareTheLedgerAndWriteWholeLines) {
  open_task_ledger("ledger-threads");
  const LedgerRef ledger = current_ledger();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([ledger, t] {
      const LedgerRef previous = swap_current_ledger(ledger);
      for (int i = 0; i < 50; ++i) {
        auto call = begin_tool_call("k" + std::to_string(t) + "-" + std::to_string(i), "shell");
        complete_tool_call(*call, std::string(200, static_cast<char>('a' + t)));
      }
      restore_current_ledger(previous);
    });
  }
  for (auto& thread : threads) thread.join();
  const auto read = read_task_ledger(journal("ledger-threads"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 400u);
  for (const auto& [key, entry] : *read) EXPECT_EQ(entry.status, kLedgerDone) << key;
  EXPECT_EQ(line_count(journal("ledger-threads")), 800u);
}

TEST_F(TaskLedger, RemovingTheJournal) {
  open_task_ledger("ledger-remove");
  (void)begin_tool_call("k", "shell");
  ASSERT_TRUE(std::filesystem::exists(journal("ledger-remove")));
  remove_task_idempotency_file("ledger-remove");
  EXPECT_FALSE(std::filesystem::exists(journal("ledger-remove")));
  remove_task_idempotency_file("ledger-remove");  // a missing file is no error
  remove_task_idempotency_file("../ledger-remove");
}

}  // namespace
}  // namespace zelt::tasks
