// The merge queue of a program against real git repositories and worktrees in a temporary folder.
#include <regex>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/merge_queue/merge_apply.hpp"
#include "ai/merge_queue/merge_queue_store.hpp"
#include "ai/merge_queue/merge_requests.hpp"
#include "ai/agent_org/teams/team_admin.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "ai/worktree/isolated_worktree.hpp"
#include "ai/worktree/worktree_testing.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/temporary_data_dir.hpp"

namespace zelt::agent_org {
namespace {

namespace fs = std::filesystem;
using config::MergeConflictResolverMode;
using testing::read_file;
using testing::write_file;

class MergeQueueRoad : public ::testing::Test {
 protected:
  MergeQueueRoad() {
    EXPECT_TRUE(create_team(root(), {.id = "t1", .members = {{"", "", "coder"}}}));
    EXPECT_TRUE(create_team(root(), {.id = "p", .members = {{"", "", "lead"}}, .kind = OrgKind::Program, .teams = {"t1"}}));
  }
  const fs::path& root() const { return repo_root_; }
  // A work item of team t1.
  void item(std::string id, std::string depends_on, std::vector<std::string> produces = {},
            std::vector<std::string> consumes = {}) {
    WorkItem w{.id = std::move(id), .title = "t", .goal = "g", .role = "coder", .status = "running"};
    w.depends_on = std::move(depends_on);
    w.produces = std::move(produces);
    w.consumes = std::move(consumes);
    ASSERT_TRUE(save_work_item(root(), "t1", w));
  }
  MergeQueueEntry queue_up(std::string agent, std::string task, std::optional<std::string> work_item = std::nullopt) {
    auto entry = enqueue_merge_request(root(), "p", agent, "t1", task, work_item);
    EXPECT_TRUE(entry) << entry.error();
    return entry.value_or(MergeQueueEntry{});
  }
  // The worktree of t1's `agent` with `files` written in it (uncommitted).
  fs::path worktree_with(std::string_view agent, std::initializer_list<std::string_view> files) {
    const auto folder = worktree::create_isolated_worktree(root(), fmt::format("t1__{}", agent));
    EXPECT_TRUE(folder);
    for (const auto file : files) write_file(*folder / std::string(file), fmt::format("{} of {}\n", file, agent));
    return folder.value_or(fs::path());
  }
  // `file` committed in the project, then rewritten differently on the branch of t1's alpha and on
  // the main line, both committed: a rebase of that branch stops on it.
  void diverge_in_alphas_worktree(const std::string& file) {
    write_file(root() / file, "fn a() {}\n");
    repo.commit_all("code");
    const fs::path folder = worktree_with("alpha", {});
    write_file(folder / file, "fn b() {}\n");
    repo.commit_all("branch", folder);
    write_file(root() / file, "fn c() {}\n");
    repo.commit_all("main");
  }
  std::expected<std::string, std::string> apply(std::string_view id, MergeChecks checks = MergeChecks::Run) {
    return apply_merge_entry(root(), "p", id, checks, config);
  }
  std::string status_of(std::string_view id) {
    for (const auto& entry : load_merge_queue(root(), "p"))
      if (entry.id == id) return entry.status;
    return "?";
  }

  testing::GitRepoSandbox repo;
  fs::path repo_root_ = repo.root();
  config::AiConfig config;
};

TEST_F(MergeQueueRoad, QueuingKeysEntriesAndReturnsAPendingRepeat) {
  EXPECT_TRUE(create_team(root(), {.id = "plain", .members = {{"", "", "x"}}}));
  EXPECT_EQ(enqueue_merge_request(root(), "plain", "coder", "t1", "task", std::nullopt).error(), "`plain` 不是 program");

  item("wi-1", "", {"orders-api"}, {"users-api"});
  const MergeQueueEntry first = queue_up("coder", std::string(250, 'x'), " wi-1 ");
  EXPECT_TRUE(std::regex_match(first.id, std::regex("merge-[0-9]{8}-[0-9]{6}-[0-9a-f]{6}"))) << first.id;
  EXPECT_EQ(first.worktree_key, std::optional<std::string>("t1__coder"));
  EXPECT_EQ(first.task, std::string(200, 'x'));
  EXPECT_EQ(first.status, "pending");
  EXPECT_EQ(first.work_item_id, std::optional<std::string>("wi-1"));
  EXPECT_EQ(first.produces, std::vector<std::string>{"orders-api"});
  EXPECT_EQ(first.consumes, std::vector<std::string>{"users-api"});

  // The same agent, team and (cut) task while pending: the first entry, nothing written.
  EXPECT_EQ(queue_up("coder", std::string(201, 'x')), first);
  EXPECT_EQ(load_merge_queue(root(), "p").size(), 1u);

  auto blank_team = enqueue_merge_request(root(), "p", "coder", "  ", "other task", std::nullopt);
  ASSERT_TRUE(blank_team) << blank_team.error();
  EXPECT_EQ(blank_team->worktree_key, std::optional<std::string>("coder"));
  EXPECT_FALSE(blank_team->work_item_id);
  EXPECT_TRUE(blank_team->produces.empty());

  // Once merged, the same request makes a new entry.
  MergeQueue queue = load_merge_queue(root(), "p");
  queue[0].status = "merged";
  ASSERT_TRUE(save_merge_queue(root(), "p", queue));
  EXPECT_NE(queue_up("coder", std::string(250, 'x'), "wi-1").id, first.id);
  EXPECT_EQ(load_merge_queue(root(), "p").size(), 3u);

  // The file: an indented array, keys in declared order, absent lists left out.
  const std::string text = read_file(root() / ".zelt-agent/org/p/merge_queue.json");
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"merge-")) << text;
  EXPECT_LT(text.find("\"worktree_key\""), text.find("\"work_item_id\""));
}

TEST_F(MergeQueueRoad, AMissingOrBrokenQueueReadsEmpty) {
  EXPECT_TRUE(load_merge_queue(root(), "p").empty());
  write_file(root() / ".zelt-agent/org/p/merge_queue.json", "{not json");
  EXPECT_TRUE(load_merge_queue(root(), "p").empty());
  EXPECT_TRUE(list_merge_queue(root(), "p").empty());
  EXPECT_TRUE(load_merge_queue(root(), "../x").empty());
}

TEST_F(MergeQueueRoad, TheMergeOrderFollowsDependenciesAndListsACycleLast) {
  item("wi-a", "");
  item("wi-b", "wi-a");
  item("wi-x", "wi-y");
  item("wi-y", "wi-x");
  item("wi-c", "");
  const auto entry = [](std::string id, std::string status, std::optional<std::string> work_item, std::string at) {
    return MergeQueueEntry{.id = std::move(id), .agent_id = "a", .team_id = "t1", .task = "t", .created_at = std::move(at),
                           .status = std::move(status), .work_item_id = std::move(work_item)};
  };
  ASSERT_TRUE(save_merge_queue(root(), "p",
                               {entry("m-done", "merged", "wi-c", "2026-01-01 00:00:00"),
                                entry("m-x", "pending", "wi-x", "2026-01-01 00:00:01"),
                                entry("m-b", "pending", "wi-b", "2026-01-01 00:00:02"),
                                entry("m-y", "pending", "wi-y", "2026-01-01 00:00:03"),
                                entry("m-c", "pending", "wi-c", "2026-01-01 00:00:09"),
                                entry("m-a", "pending", "wi-a", "2026-01-01 00:00:04"),
                                entry("m-none", "pending", std::nullopt, "2026-01-01 00:00:00")}));
  std::vector<std::string> order;
  for (const auto& e : list_merge_queue(root(), "p")) order.push_back(e.id);
  // wi-a, then wi-b (released by wi-a) before wi-c (smallest id first); the cycle and the entry
  // without a work item after them by time; the merged entry last.
  EXPECT_EQ(order, (std::vector<std::string>{"m-a", "m-b", "m-c", "m-none", "m-x", "m-y", "m-done"}));
}

TEST_F(MergeQueueRoad, TheGatesHoldEvenWithForce) {
  item("wi-a", "");
  item("wi-b", "wi-a");
  const auto a = queue_up("alpha", "接口", "wi-a");
  const auto b = queue_up("beta", "页面", "wi-b");
  EXPECT_EQ(apply(b.id, MergeChecks::Skip).error(),
            fmt::format("`{}` 依赖尚未合并：work_item=wi-a（merge `{}`）；请先 apply 依赖项", b.id, a.id));
  EXPECT_EQ(apply("merge-none", MergeChecks::Skip).error(), "合并队列中没有 `merge-none`");
  EXPECT_EQ(apply_merge_entry(root(), "t1", a.id, MergeChecks::Skip, config).error(), "`t1` 不是 program");
  // No worktree to merge: the entry stays pending.
  EXPECT_EQ(apply(a.id, MergeChecks::Skip).error(), "`t1__alpha` 没有可合并的 worktree（不是 git 仓库或 worktree 已不存在）");
  EXPECT_EQ(status_of(a.id), "pending");

  MergeQueue queue = load_merge_queue(root(), "p");
  queue[0].status = "failed";
  ASSERT_TRUE(save_merge_queue(root(), "p", queue));
  EXPECT_EQ(apply(a.id, MergeChecks::Skip).error(), fmt::format("`{}` 状态是 failed，不是 pending", a.id));
  // A dependency that is no longer pending lets the dependant through to its checks.
  EXPECT_EQ(apply(b.id, MergeChecks::Skip).error(), "`t1__beta` 没有可合并的 worktree（不是 git 仓库或 worktree 已不存在）");
}

TEST_F(MergeQueueRoad, AContractStillProducedByAPendingEntryRefusesUnlessForced) {
  item("wi-use", "", {}, {"orders-api", "users-api"});
  item("wi-make", "", {"orders-api", "users-api"}, {});
  worktree_with("alpha", {"a.txt"});
  worktree_with("beta", {"b.txt"});
  const auto consumer = queue_up("alpha", "用接口", "wi-use");
  const auto producer = queue_up("beta", "做接口", "wi-make");
  EXPECT_EQ(apply(consumer.id).error(),
            fmt::format("`{}` 语义契约未满足：契约 [orders-api, users-api] 仍由 pending `{}` produces（建议先 apply 该条目或补 "
                        "depends_on）；或传 force=true 强行合并",
                        consumer.id, producer.id));
  EXPECT_EQ(status_of(consumer.id), "pending");

  auto merged = apply(consumer.id, MergeChecks::Skip);
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(*merged, fmt::format("✅ 合并 `{}`：已将委派分支 `zelt-agent/delegation-t1__alpha` 合并到主工作区。变更文件：a.txt。",
                                 consumer.id));
  EXPECT_EQ(read_file(root() / "a.txt"), "a.txt of alpha\n");
  EXPECT_EQ(status_of(consumer.id), "merged");
  EXPECT_FALSE(fs::exists(root() / ".zelt-agent/worktrees/t1__alpha"));
  // The producer then passes its checks.
  auto second = apply(producer.id);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(status_of(producer.id), "merged");
}

TEST_F(MergeQueueRoad, TwoEntriesChangingTheSameFilesRefuseWithAtMostEightNamed) {
  const std::initializer_list<std::string_view> files = {"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt",
                                                         "f5.txt", "f6.txt", "f7.txt", "f8.txt", "f9.txt"};
  worktree_with("alpha", files);
  const fs::path beta = worktree_with("beta", files);
  repo.commit_all("beta's work", beta);  // committed on its branch, or not: both count
  const auto a = queue_up("alpha", "第一份改动");
  const auto b = queue_up("beta", std::string("第二份改动") + std::string(60, '.'));
  EXPECT_EQ(apply(a.id).error(),
            fmt::format("`{}` 变更文件与其它 pending 合并冲突：与 pending `{}`（第二份改动{}）重叠：f0.txt, f1.txt, f2.txt, "
                        "f3.txt, f4.txt, f5.txt, f6.txt, f7.txt；请先处理冲突条目，或传 force=true 强行合并",
                        a.id, b.id, std::string(35, '.')));
  EXPECT_EQ(status_of(a.id), "pending");
}

TEST_F(MergeQueueRoad, AFailedRebaseSaysWhatTheResolverModeAlreadyTried) {
  http::testing::ScriptedHttpServer server;
  const struct {
    MergeConflictResolverMode mode;
    std::string advice;
  } cases[] = {
      {MergeConflictResolverMode::Off, "可手动开启 task.merge_conflict_resolver.mode=ast|llm 再试，或 force=true"},
      {MergeConflictResolverMode::Ast, "已尝试 AST 自动解仍失败；可改 mode=llm、人工拆分或 force=true"},
      {MergeConflictResolverMode::Llm, "已尝试 AST+LLM 仍失败；请人工拆分契约/文件或 force=true"},
  };
  diverge_in_alphas_worktree("main.rs");
  const auto entry = queue_up("alpha", "改 main.rs");
  config = config::default_ai_config();
  config::ApiProfile profile = config::new_api_profile("mr", "Resolver");
  profile.base_url = server.url("/v1");
  profile.api_key = "sk-test";
  profile.model = "gpt-4o-mini";
  config.api_profiles = {profile};
  config.active_api_id = "mr";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.advice);
    // The model's answer still holds conflict markers, so the llm resolver gives up too.
    server.push(http::testing::completion_reply("<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> b"));
    config.task.merge_conflict_resolver.mode = c.mode;
    const auto refused = apply(entry.id);
    ASSERT_FALSE(refused);
    const std::string start =
        fmt::format("`t1__alpha` rebase 失败（语法冲突）。冲突文件：main.rs；produces=[] consumes=[]；语法冲突可人工拆分后重试；{}。详情：",
                    c.advice);
    EXPECT_TRUE(refused.error().starts_with(start)) << refused.error();
    EXPECT_EQ(status_of(entry.id), "pending");
  }
  // Only the llm mode asked the model.
  EXPECT_EQ(server.requests().size(), 1u);
  // Forced, the merge back itself meets the conflict: the entry is failed and the main checkout clean.
  auto forced = apply(entry.id, MergeChecks::Skip);
  ASSERT_TRUE(forced) << forced.error();
  EXPECT_TRUE(forced->starts_with(fmt::format("⚠ 合并 `{}`：合并冲突，已中止。冲突文件：main.rs。", entry.id))) << *forced;
  EXPECT_EQ(status_of(entry.id), "failed");
  EXPECT_EQ(read_file(root() / "main.rs"), "fn c() {}\n");
}

TEST_F(MergeQueueRoad, ASharedContractMakesAFailedRebaseSemantic) {
  item("wi-own", "", {"orders-api"}, {});
  item("wi-other", "", {}, {"orders-api"});
  diverge_in_alphas_worktree("notes.rs");
  const auto own = queue_up("alpha", "做接口", "wi-own");
  queue_up("beta", "用接口", "wi-other");
  const auto refused = apply(own.id);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with(
      "`t1__alpha` rebase 失败（语义冲突）。冲突文件：notes.rs；produces=[orders-api] consumes=[]；请协调契约生产者/消费者（补 "
      "depends_on 或 revise produces/consumes）；可手动开启 task.merge_conflict_resolver.mode=ast|llm 再试，或 force=true。详情："))
      << refused.error();
}

TEST_F(MergeQueueRoad, TheQueuesLockRefusesWhileAnotherHolderKeepsIt) {
  auto held = lock_merge_queue(root(), "p");
  ASSERT_TRUE(held) << held.error();
  const auto second = lock_merge_queue(root(), "p", std::chrono::milliseconds(0));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), fmt::format("合并队列正被另一个进程修改（{}，等待 0ms）；请稍后重试",
                                        (root() / ".zelt-agent/org/p/merge_queue.json.lock").string()));
}

}  // namespace
}  // namespace zelt::agent_org
