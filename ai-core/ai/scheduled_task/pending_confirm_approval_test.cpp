#include "ai/scheduled_task/pending_confirm_approval.hpp"

#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "ai/tasks/task_checkpoint.hpp"
#include "ai/tasks/task_confirm_queue.hpp"
#include "ai/tasks/task_store_testing.hpp"
#include "ai/tool_catalog/execute/dispatch_testing.hpp"
#include "ai/tool_write/write_file_tool.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::scheduled_task {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kConfirmRequeued = "任务已重新排队续跑（≤15 秒内由调度器拾取）。";
constexpr std::string_view kConfirmNotRequeued = "任务未能自动续跑（可能已停用或删除）；检查点仍保留，可手动启用/运行。";

// A stored task with a checkpoint, a workspace folder the queued calls work in, the real write
// and read bodies registered, and the configuration that allows file writes saved on disk.
class PendingConfirmApproval : public tasks::testing::TaskStoreTest {
 protected:
  void SetUp() override {
    TaskStoreTest::SetUp();
    tools::register_dispatcher_tool_bodies();
    tools::register_file_write_tool_bodies();
    workspace_ = fs::canonical(dir_.path());
    config::AiConfig config;
    config.permissions.file.write = true;
    config.prompt_language = config::PromptLanguage::Zh;
    ASSERT_TRUE(config_store::save_ai_config(config));
    tasks::AiTaskStore store;
    store.tasks.push_back(interval_task(kTask));
    tasks::save_tasks(store);
    tasks::save_task_checkpoint(kTask, "conv-1", "prompt");
  }

  // Queues a call of the stored task and gives its id.
  std::string queue(std::string_view tool, const json& args, std::int64_t ttl = 0) const {
    tasks::ConfirmRouting routing;
    routing.origin = "queue_high_risk";
    routing.ttl_secs = ttl;
    return tasks::enqueue_pending_confirm(kTask, "task", tool, args, "summary", workspace_.string(), routing);
  }
  // Writes one entry directly, as the queue would hold it.
  void put(tasks::PendingTaskToolConfirm entry) const {
    ASSERT_TRUE(tasks::write_pending_confirms(std::span(&entry, 1)));
  }
  tasks::PendingTaskToolConfirm entry_of(std::string id, json args) const {
    tasks::PendingTaskToolConfirm entry;
    entry.id = std::move(id);
    entry.task_id = kTask;
    entry.task_name = "task";
    entry.tool_name = "write_file";
    entry.args = std::move(args);
    entry.summary = "summary";
    entry.workspace = workspace_.string();
    entry.created_at = 1;
    return entry;
  }
  std::string resume_context() const {
    return tasks::load_task_checkpoint(kTask).value().resume_context.value_or("");
  }
  std::string file_text(std::string_view name) const { return read_file(workspace_ / std::string(name)); }
  json write_args(std::string_view name, std::string_view content) const {
    return {{"path", (workspace_ / std::string(name)).string()}, {"content", content}};
  }

  static constexpr const char* kTask = "confirm-task-1";
  zelt::testing::ScopedTempDir dir_;
  fs::path workspace_;
};

TEST_F(PendingConfirmApproval, ApprovingTwiceRunsTheWriteOnceAndRequeuesTheTask) {
  const std::string id = queue("write_file", write_args("out.txt", "hello"));
  const auto first = confirm_pending_task(id);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_TRUE(first->starts_with("✅ 已批准并执行 `write_file`。\n")) << *first;
  EXPECT_TRUE(first->ends_with(fmt::format("\n\n{}", kConfirmRequeued))) << *first;
  EXPECT_EQ(file_text("out.txt"), "hello");
  EXPECT_NE(resume_context().find(fmt::format("用户批准并执行了工具 `write_file`（待确认 id {}）。结果：\n", id)),
            std::string::npos);
  const auto task = tasks::find_task_by_id(tasks::load_task_store().tasks, kTask);
  ASSERT_NE(task, nullptr);
  EXPECT_LE(task->next_run_at, static_cast<std::int64_t>(base::unix_now_secs())) << "due again";

  const auto second = confirm_pending_task(id);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "待确认项不存在或已被处理");
}

TEST_F(PendingConfirmApproval, ExpiryCountsFromTheCurrentSecondAndZeroNeverLapses) {
  const auto now = std::chrono::system_clock::now();
  const auto now_secs = static_cast<std::int64_t>(base::unix_secs_at(now));
  const base::WallClock fixed = [now] { return now; };
  struct Case {
    const char* name;
    std::int64_t expires_at;
    bool runs;
  };
  for (const Case& c : {Case{"at the current second", now_secs, false}, Case{"never", 0, true},
                        Case{"a second ahead", now_secs + 1, true}}) {
    SCOPED_TRACE(c.name);
    auto entry = entry_of("11111111-1111-4111-8111-111111111111", write_args("exp.txt", c.name));
    entry.expires_at = c.expires_at;
    put(entry);
    const auto result = confirm_pending_task(entry.id, fixed);
    EXPECT_EQ(result.has_value(), c.runs);
    if (!c.runs) {
      EXPECT_EQ(result.error().message, "待确认项已过期，请让任务重新运行以发起新的授权");
    }
    EXPECT_FALSE(tasks::find_pending_confirm(entry.id)) << "an expired entry is removed too";
    EXPECT_EQ(file_text("exp.txt"), c.runs ? c.name : "");
    fs::remove(workspace_ / "exp.txt");
  }
}

TEST_F(PendingConfirmApproval, WithoutTheEncryptedCopyTheMaskedArgumentsRun) {
  auto entry = entry_of("22222222-2222-4222-8222-222222222222", write_args("masked.txt", "***"));
  put(entry);
  ASSERT_TRUE(confirm_pending_task(entry.id));
  EXPECT_EQ(file_text("masked.txt"), "***");
}

TEST_F(PendingConfirmApproval, BrokenEncryptedArgumentsFailBeforeTheClaim) {
  struct Case {
    const char* stored;
    const char* prefix;
  };
  for (const Case& c : {Case{"zeltv0_enc$AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "待确认参数解密失败（可能已换机/主密钥丢失）: "},
                        Case{"{not json", "待确认参数格式损坏: "}}) {
    SCOPED_TRACE(c.stored);
    auto entry = entry_of("33333333-3333-4333-8333-333333333333", write_args("broken.txt", "x"));
    entry.args_enc = c.stored;
    put(entry);
    const auto result = confirm_pending_task(entry.id);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with(c.prefix)) << result.error().message;
    EXPECT_TRUE(tasks::find_pending_confirm(entry.id)) << "the entry still waits";
    EXPECT_FALSE(fs::exists(workspace_ / "broken.txt"));
  }
}

TEST_F(PendingConfirmApproval, ADeletedTaskFailsAndTheEntryIsGone) {
  const std::string id = queue("write_file", write_args("gone.txt", "x"));
  tasks::AiTaskStore store = tasks::load_task_store();
  tasks::delete_task(store, kTask);
  const auto result = confirm_pending_task(id);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, fmt::format("任务不存在: {}", kTask));
  EXPECT_FALSE(tasks::find_pending_confirm(id));
  EXPECT_FALSE(fs::exists(workspace_ / "gone.txt"));
}

TEST_F(PendingConfirmApproval, TheNoteKeepsTwoThousandCharactersAndTheReplyAll) {
  write_file(workspace_ / "long.txt", std::string(3000, 'x'));
  const std::string id = queue("read_file", json{{"path", (workspace_ / "long.txt").string()}});
  const auto result = confirm_pending_task(id);
  ASSERT_TRUE(result) << result.error().message;
  const std::string head = "✅ 已批准并执行 `read_file`。\n";
  const std::string tail = fmt::format("\n\n{}", kConfirmRequeued);
  ASSERT_TRUE(result->starts_with(head) && result->ends_with(tail)) << *result;
  const std::string output = result->substr(head.size(), result->size() - head.size() - tail.size());
  EXPECT_NE(output.find(std::string(3000, 'x')), std::string::npos) << "the reply has the whole output";
  const std::string note = fmt::format("用户批准并执行了工具 `read_file`（待确认 id {}）。结果：\n{}", id,
                                       base::prefix_chars(output, kConfirmNoteOutputChars));
  EXPECT_NE(resume_context().find(note), std::string::npos);
  EXPECT_EQ(resume_context().find(std::string(2001, 'x')), std::string::npos) << resume_context().size();
}

TEST_F(PendingConfirmApproval, ADisabledTaskStillRunsTheCallButIsNotRequeued) {
  tasks::AiTaskStore store = tasks::load_task_store();
  tasks::set_task_enabled(store, kTask, false);
  const std::string id = queue("write_file", write_args("disabled.txt", "done"));
  const auto result = confirm_pending_task(id);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(result->ends_with(kConfirmNotRequeued)) << *result;
  EXPECT_EQ(file_text("disabled.txt"), "done");
  EXPECT_NE(resume_context().find("用户批准并执行了工具 `write_file`"), std::string::npos);
}

TEST_F(PendingConfirmApproval, AFailingToolIsNotedAndRequeuedAllTheSame) {
  const std::string id = queue("read_file", json{{"path", (workspace_ / "missing.txt").string()}});
  const auto result = confirm_pending_task(id);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().message.starts_with("已批准但执行失败：")) << result.error().message;
  EXPECT_TRUE(result.error().message.ends_with(kConfirmRequeued)) << result.error().message;
  EXPECT_NE(resume_context().find(fmt::format("用户批准但工具 `read_file` 执行失败（待确认 id {}）：", id)),
            std::string::npos);
}

TEST_F(PendingConfirmApproval, OfTwoApproversOnTwoThreadsExactlyOneRunsTheCall) {
  const std::string id = queue("write_file", write_args("race.txt", "a\n"));
  ASSERT_TRUE(fs::exists(tasks::pending_confirms_path()));
  std::atomic<int> ran{0};
  std::vector<std::string> failures(2);
  {
    std::vector<std::jthread> approvers;
    for (int i = 0; i < 2; ++i) {
      approvers.emplace_back([&, i] {
        auto result = confirm_pending_task(id);
        if (result) ++ran;
        else failures[i] = result.error().message;
      });
    }
  }
  EXPECT_EQ(ran.load(), 1);
  for (const auto& failure : failures) {
    if (failure.empty()) continue;
    EXPECT_TRUE(failure == "待确认项不存在或已被处理" || failure == "待确认项已被其他操作处理") << failure;
  }
  EXPECT_EQ(file_text("race.txt"), "a\n");
}

TEST_F(PendingConfirmApproval, ListingAndRejectingForwardToTheQueue) {
  const std::string id = queue("write_file", write_args("rejected.txt", "x"));
  ASSERT_EQ(list_pending_task_confirms(10).size(), 1u);
  EXPECT_TRUE(reject_pending_task_confirm(id));
  EXPECT_TRUE(list_pending_task_confirms(10).empty());
  EXPECT_EQ(confirm_pending_task(id).error().message, "待确认项不存在或已被处理");
  EXPECT_FALSE(fs::exists(workspace_ / "rejected.txt"));
}

}  // namespace
}  // namespace zelt::scheduled_task
