// The confirmation queue on real files: queueing with its duplicate rule and its masked and
// encrypted arguments, taking, stamping and finding, the console's listing and dismissal, and two
// processes queueing one call at the same moment.
#include "ai/tasks/task_confirm_queue.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/secret_guard/value_encryption.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "base/hash.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::tasks {
namespace {

namespace fs = std::filesystem;

// The master key of these tests comes from the key file of the temporary data directory, never
// from the user's credential store; the key chain reads the switch once, before any test.
class ConfirmQueueKeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1); }
};
::testing::Environment* const kConfirmQueueKeyring =
    ::testing::AddGlobalTestEnvironment(new ConfirmQueueKeyringEnvironment);

base::WallClock confirm_queue_clock_at(std::int64_t secs) {
  return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
}

const nlohmann::json kConfirmQueueArgs = {{"command", "rm -rf build"}, {"cwd", "/w"}};

class TaskConfirmQueueTest : public testing::TaskStoreTest {
 protected:
  // Queues `args` for task "t1" at `now` with the routing given.
  static std::string enqueue_at(std::int64_t now, const ConfirmRouting& routing = {},
                                const nlohmann::json& args = kConfirmQueueArgs, std::string tool = "run_shell",
                                std::string task = "t1") {
    return enqueue_pending_confirm(task, "nightly " + task, tool, args, "run_shell: rm -rf build", "/w", routing,
                                   confirm_queue_clock_at(now));
  }
  static std::string queue_text() { return read_file(pending_confirms_path()); }
  static std::size_t queue_lines() {
    const std::string text = queue_text();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }
  // An entry as a stored line would hold it.
  static PendingTaskToolConfirm entry(std::string id, std::int64_t created_at, std::int64_t expires_at = 0,
                                      std::string task = "t1") {
    PendingTaskToolConfirm e;
    e.id = std::move(id);
    e.task_id = std::move(task);
    e.task_name = "nightly";
    e.tool_name = "run_shell";
    e.args = kConfirmQueueArgs;
    e.summary = "run_shell";
    e.created_at = created_at;
    e.expires_at = expires_at;
    return e;
  }
  static void write_queue(const std::vector<PendingTaskToolConfirm>& entries, std::string_view extra_lines = "") {
    std::string text;
    for (const auto& e : entries) text += pending_confirm_to_line(e).value() + "\n";
    write_file(pending_confirms_path(), text + std::string(extra_lines));
  }
  static std::vector<std::string> ids(const std::vector<PendingTaskToolConfirm>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.id);
    return out;
  }
};

TEST_F(TaskConfirmQueueTest, AQueuedCallIsMaskedInTheFileAndWholeOnlyInItsEncryptedCopy) {
  log::install_secret_guard_hooks({.redact_secrets_in_text =
                                       [](std::string_view text) {
                                         std::string out(text);
                                         for (std::size_t at; (at = out.find("sk-live-7")) != std::string::npos;)
                                           out.replace(at, 9, "[masked]");
                                         return out;
                                       },
                                   .scan_shell_command_secrets = {}});
  const nlohmann::json args = {{"command", "deploy --token sk-live-7"}};
  const ConfirmRouting routing{{"telegram:ops"}, "policy_denied", 1800, "org-1"};
  const std::string id = enqueue_pending_confirm("t1", "nightly", "run_shell", args, "deploy", "/w", routing,
                                                 confirm_queue_clock_at(1000));
  log::reset_secret_guard_hooks();

  EXPECT_EQ(id.size(), 36u);
  const std::string text = queue_text();
  EXPECT_EQ(text.find("sk-live-7"), std::string::npos);
  ASSERT_EQ(queue_lines(), 1u);
  const auto stored = find_pending_confirm(id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->args, nlohmann::json({{"command", "deploy --token [masked]"}}));
  ASSERT_TRUE(stored->args_enc);
  EXPECT_EQ(secret_guard::decrypt_with_fallback_key(*stored->args_enc).value(), args.dump());
  EXPECT_EQ(stored->args_hash, base::sha256_hex_full(std::string("run_shell") + '\0' + args.dump()));
  EXPECT_EQ(stored->created_at, 1000);
  EXPECT_EQ(stored->expires_at, 2800);
  EXPECT_EQ(stored->approval_sources, std::vector<std::string>{"telegram:ops"});
  EXPECT_EQ(stored->origin, "policy_denied");
  EXPECT_EQ(stored->session_org_id, "org-1");
  EXPECT_EQ(stored->workspace, "/w");
  EXPECT_EQ(stored->notified_at, 0);
  // The file holds queued calls: only its owner may read it.
  struct stat st {};
  ASSERT_EQ(::stat(pending_confirms_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(TaskConfirmQueueTest, AliasesOfOneToolHashAsOneCall) {
  install_confirm_tool_name_canonicaliser([](std::string_view name) {
    return std::string(name == "bash" ? "run_shell" : name);
  });
  const std::string hash = pending_confirm_args_hash("bash", kConfirmQueueArgs);
  EXPECT_EQ(hash, pending_confirm_args_hash("run_shell", kConfirmQueueArgs));
  EXPECT_EQ(hash.size(), 64u);
  const std::string first = enqueue_at(100, {}, kConfirmQueueArgs, "bash");
  EXPECT_EQ(enqueue_at(101, {}, kConfirmQueueArgs, "run_shell"), first);
  install_confirm_tool_name_canonicaliser({});
  EXPECT_NE(pending_confirm_args_hash("bash", kConfirmQueueArgs), hash);
  EXPECT_EQ(queue_lines(), 1u);
}

// The edge cases of the queue, each from an empty `ai` folder.
TEST_F(TaskConfirmQueueTest, EdgeCases) {
  const struct {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"the same call twice waits once; after it lapses it is queued again",
       [] {
         const ConfirmRouting routing{{"telegram:ops"}, "policy_denied", 1800, std::nullopt};
         const std::string first = enqueue_at(1000, routing);
         EXPECT_EQ(enqueue_at(2799, routing), first);
         EXPECT_EQ(queue_lines(), 1u);
         // Another task's same call, and this task's call with other arguments, wait on their own.
         EXPECT_NE(enqueue_at(1001, routing, kConfirmQueueArgs, "run_shell", "t2"), first);
         EXPECT_NE(enqueue_at(1001, routing, nlohmann::json::object()), first);
         EXPECT_EQ(queue_lines(), 3u);
         const std::string second = enqueue_at(2800, routing);
         EXPECT_NE(second, first);
         EXPECT_EQ(queue_lines(), 4u);
         EXPECT_EQ(find_pending_confirm(second)->expires_at, 4600);
       }},
      {"a time to live of 0 never expires",
       [] {
         const std::string id = enqueue_at(1000, ConfirmRouting{{}, "queue_high_risk", 0, std::nullopt});
         EXPECT_EQ(find_pending_confirm(id)->expires_at, 0);
         EXPECT_EQ(enqueue_at(4000000000), id);
         const auto taken = take_pending_confirm(id, std::nullopt, confirm_queue_clock_at(4000000000));
         ASSERT_TRUE(taken);
         EXPECT_EQ(taken->origin, "queue_high_risk");
       }},
      {"a huge time to live saturates",
       [] {
         const std::string id = enqueue_at(1000, ConfirmRouting{{}, "", std::numeric_limits<std::int64_t>::max(), {}});
         EXPECT_EQ(find_pending_confirm(id)->expires_at, std::numeric_limits<std::int64_t>::max());
       }},
      {"a source outside the approval sources takes nothing",
       [] {
         const std::string id = enqueue_at(1000, ConfirmRouting{{"telegram:ops"}, "policy_denied", 1800, {}});
         const std::string before = queue_text();
         EXPECT_FALSE(take_pending_confirm(id, "discord:ops", confirm_queue_clock_at(1001)));
         EXPECT_FALSE(take_pending_confirm(id, "telegram:op", confirm_queue_clock_at(1001)));
         EXPECT_EQ(queue_text(), before);
         const auto taken = take_pending_confirm(id, "telegram:ops", confirm_queue_clock_at(1001));
         ASSERT_TRUE(taken);
         EXPECT_EQ(taken->id, id);
         EXPECT_TRUE(taken->args_enc);
       }},
      {"taking the last entry deletes the file",
       [] {
         const std::string a = enqueue_at(1000);
         const std::string b = enqueue_at(1000, {}, nlohmann::json::array());
         EXPECT_EQ(take_pending_confirm(a, std::nullopt, confirm_queue_clock_at(1001))->id, a);
         EXPECT_EQ(ids(read_pending_confirms()), std::vector<std::string>{b});
         EXPECT_EQ(take_pending_confirm(b, std::nullopt, confirm_queue_clock_at(1001))->id, b);
         EXPECT_FALSE(fs::exists(pending_confirms_path()));
         EXPECT_FALSE(take_pending_confirm(b, std::nullopt, confirm_queue_clock_at(1001)));
       }},
      {"a corrupt line goes at the next rewrite",
       [] {
         write_queue({entry("a", 10), entry("b", 20)}, "{not json\n");
         EXPECT_EQ(take_pending_confirm("a", std::nullopt, confirm_queue_clock_at(30))->id, "a");
         EXPECT_EQ(queue_text(), pending_confirm_to_line(entry("b", 20)).value() + "\n");
       }},
      {"an expired entry is found but neither taken nor stamped",
       [] {
         write_queue({entry("old", 10, 50), entry("live", 10)});
         const std::string before = queue_text();
         EXPECT_EQ(find_pending_confirm("old")->expires_at, 50);
         EXPECT_FALSE(take_pending_confirm("old", std::nullopt, confirm_queue_clock_at(50)));
         EXPECT_FALSE(mark_pending_confirm_notified("old", confirm_queue_clock_at(50)));
         EXPECT_EQ(queue_text(), before);
         EXPECT_FALSE(mark_pending_confirm_notified("missing", confirm_queue_clock_at(50)));
         EXPECT_TRUE(mark_pending_confirm_notified("live", confirm_queue_clock_at(60)));
         EXPECT_EQ(find_pending_confirm("live")->notified_at, 60);
         EXPECT_EQ(find_pending_confirm("old")->notified_at, 0);
         // Still live one second before it lapses.
         EXPECT_TRUE(mark_pending_confirm_notified("old", confirm_queue_clock_at(49)));
       }},
      {"lines without summary or created_at are no entries; the others default",
       [] {
         write_file(pending_confirms_path(),
                    R"({"id":"no-summary","task_id":"t","task_name":"n","tool_name":"x","args":1,"created_at":1})"
                    "\n"
                    R"({"id":"no-time","task_id":"t","task_name":"n","tool_name":"x","args":1,"summary":"s"})"
                    "\n\n"
                    R"({"id":"short","task_id":"t","task_name":"n","tool_name":"x","args":null,"summary":"s","created_at":1})"
                    "\r\n");
         const auto read = read_pending_confirms();
         ASSERT_EQ(ids(read), std::vector<std::string>{"short"});
         EXPECT_EQ(read[0].notified_at, 0);
         EXPECT_EQ(read[0].expires_at, 0);
         EXPECT_EQ(read[0].origin, "");
         EXPECT_EQ(read[0].args_hash, "");
         EXPECT_TRUE(read[0].approval_sources.empty());
         EXPECT_FALSE(read[0].args_enc);
       }},
      {"the other tasks' entries are kept in order",
       [] {
         const std::vector<PendingTaskToolConfirm> all = {entry("a", 1, 0, "t1"), entry("b", 1, 0, "t2"),
                                                          entry("c", 1, 0, "t1"), entry("d", 1, 0, "t3")};
         EXPECT_EQ(ids(pending_confirms_except_task(all, "t1")), (std::vector<std::string>{"b", "d"}));
         EXPECT_EQ(pending_confirms_except_task(all, "none").size(), 4u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(base::data_dir() / "ai", ec);
    c.run();
  }
}

TEST_F(TaskConfirmQueueTest, AFailedEncryptionLeavesNoEncryptedCopy) {
  // A folder where the local master key should be, and no credential store: the only key left is
  // the machine-bound one, which the secret guard refuses to encrypt under.
  fs::create_directories(base::data_dir() / "ai" / "master_key");
  const std::string id = enqueue_at(1000);
  const std::string text = queue_text();
  EXPECT_EQ(text.find("args_enc"), std::string::npos);
  EXPECT_EQ(find_pending_confirm(id)->args, kConfirmQueueArgs);
  EXPECT_EQ(log_count("待确认参数加密失败，批准时只能使用脱敏值: "), 1u);
  EXPECT_EQ(log_count("rm -rf build"), 0u);
}

TEST_F(TaskConfirmQueueTest, NothingStoredStillAnswersANewId) {
  // No line can be built from a text that is not UTF-8; a file where the `ai` folder should be
  // makes the lock fail.
  const std::string unwritable = enqueue_pending_confirm("t1", "n", "run_shell", kConfirmQueueArgs, "bad \xff", {},
                                                         {}, confirm_queue_clock_at(1));
  EXPECT_EQ(unwritable.size(), 36u);
  EXPECT_FALSE(fs::exists(pending_confirms_path()));
  fs::remove_all(base::data_dir() / "ai");
  write_file(base::data_dir() / "ai", "not a folder");
  const std::string unlocked = enqueue_at(1);
  EXPECT_EQ(unlocked.size(), 36u);
  EXPECT_NE(unlocked, unwritable);
  EXPECT_FALSE(take_pending_confirm(unlocked));
  EXPECT_FALSE(mark_pending_confirm_notified(unlocked));
  EXPECT_FALSE(dismiss_pending_confirm(unlocked));
  fs::remove(base::data_dir() / "ai");
}

TEST_F(TaskConfirmQueueTest, ListingIsNewestFirstAndLeavesOutWhatLapsed) {
  EXPECT_TRUE(list_pending_confirms(20).empty());
  write_queue({entry("a", 100), entry("c", 300), entry("b", 200), entry("b2", 200), entry("lapsed", 400, 1000),
               entry("never", 50, -1)},
              "garbage\n");
  const auto at = confirm_queue_clock_at(1000);
  EXPECT_EQ(ids(list_pending_confirms(20, at)), (std::vector<std::string>{"c", "b", "b2", "a", "never"}));
  EXPECT_EQ(ids(list_pending_confirms(2, at)), (std::vector<std::string>{"c", "b"}));
  EXPECT_EQ(ids(list_pending_confirms(20, confirm_queue_clock_at(999))).front(), "lapsed");
  EXPECT_TRUE(list_pending_confirms(0, at).empty());
}

// The scheduler's clean-up when a run of a task ended without waiting for an approval.
TEST_F(TaskConfirmQueueTest, AFinishedTasksEntriesLeaveTheQueue) {
  EXPECT_EQ(remove_task_pending_confirms("t1"), 0u);
  write_queue({entry("a", 100), entry("b", 200, 0, "t2"), entry("c", 300)}, "garbage\n");
  EXPECT_EQ(remove_task_pending_confirms("other"), 0u);
  EXPECT_EQ(queue_lines(), 4u) << "nothing of the task: the file is not rewritten";
  EXPECT_EQ(remove_task_pending_confirms("t1"), 2u);
  EXPECT_EQ(ids(read_pending_confirms()), (std::vector<std::string>{"b"}));
  EXPECT_EQ(queue_lines(), 1u);
  EXPECT_EQ(remove_task_pending_confirms("t2"), 1u);
  EXPECT_FALSE(std::filesystem::exists(pending_confirms_path()));
}

TEST_F(TaskConfirmQueueTest, Dismissal) {
  const auto two_of_one_id = std::vector<PendingTaskToolConfirm>{entry("a", 1), entry("x", 2), entry("a", 3)};
  const struct {
    const char* name;
    std::vector<PendingTaskToolConfirm> entries;
    std::string extra_lines;
    const char* id;
    bool rewritten;
    std::vector<std::string> left;  // ids in the file afterwards
    bool file_left;
  } cases[] = {
      {"an unknown id in a well-formed file", {entry("a", 1), entry("b", 2)}, "", "z", false, {"a", "b"}, true},
      {"the only entry", {entry("a", 1)}, "", "a", true, {}, false},
      {"two entries of one id", two_of_one_id, "", "a", true, {"x"}, true},
      {"an expired entry stays when another goes", {entry("old", 1, 5), entry("b", 2)}, "", "b", true, {"old"}, true},
      {"a malformed line makes a rewrite", {entry("a", 1)}, "{\"id\":\n", "z", true, {"a"}, true},
      {"blank lines count for nothing", {entry("a", 1)}, "\n  \n\r\n", "z", false, {"a"}, true},
      {"the id is compared byte for byte", {entry("a", 1)}, "", "A", false, {"a"}, true},
  };
  EXPECT_FALSE(dismiss_pending_confirm("a"));  // no file
  EXPECT_FALSE(fs::exists(pending_confirms_path()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_queue(c.entries, c.extra_lines);
    const std::string before = queue_text();
    EXPECT_EQ(dismiss_pending_confirm(c.id), c.rewritten);
    EXPECT_EQ(fs::exists(pending_confirms_path()), c.file_left);
    EXPECT_EQ(ids(read_pending_confirms()), c.left);
    if (!c.rewritten) {
      EXPECT_EQ(queue_text(), before);
    }
  }
  // The approval code's name for the same removal.
  EXPECT_TRUE(remove_pending_confirm("a"));
  EXPECT_FALSE(fs::exists(pending_confirms_path()));
}

TEST_F(TaskConfirmQueueTest, AFailedRewriteIsNoDismissalAndNoTake) {
  write_queue({entry("a", 1), entry("b", 2)});
  const std::string before = queue_text();
  // A file-size limit below the rewrite's size makes its write fail, as a full disk would.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const bool dismissed = dismiss_pending_confirm("a");
  const auto taken = take_pending_confirm("b", std::nullopt, confirm_queue_clock_at(10));
  const bool stamped = mark_pending_confirm_notified("b", confirm_queue_clock_at(10));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_FALSE(dismissed);
  EXPECT_FALSE(taken);
  EXPECT_FALSE(stamped);
  EXPECT_EQ(queue_text(), before);
  EXPECT_TRUE(dismiss_pending_confirm("a"));
  EXPECT_EQ(ids(read_pending_confirms()), std::vector<std::string>{"b"});
}

TEST_F(TaskConfirmQueueTest, TwoProcessesQueueingOneCallAtOnceLeaveOneLine) {
  constexpr int kProcesses = 4;
  int gate[2], answers[2];
  ASSERT_EQ(::pipe(gate), 0);
  ASSERT_EQ(::pipe(answers), 0);
  std::vector<pid_t> children;
  for (int i = 0; i < kProcesses; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      char go;
      (void)!::read(gate[0], &go, 1);  // all start when the parent closes its end
      const std::string id = enqueue_at(1000, ConfirmRouting{{"telegram:ops"}, "policy_denied", 1800, {}});
      const std::string line = id + "\n";
      (void)!::write(answers[1], line.data(), line.size());
      std::_Exit(0);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  ::close(answers[1]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = ::read(answers[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
  ::close(answers[0]);

  ASSERT_EQ(queue_lines(), 1u);
  const auto stored = read_pending_confirms();
  ASSERT_EQ(stored.size(), 1u);
  // Every process answers the id of the one entry that waits.
  EXPECT_EQ(said, [&] {
    std::string all;
    for (int i = 0; i < kProcesses; ++i) all += stored[0].id + "\n";
    return all;
  }());
}

}  // namespace
}  // namespace zelt::tasks
