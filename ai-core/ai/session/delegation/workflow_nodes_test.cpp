#include "ai/session/delegation/workflow_nodes.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/session/delegation/end_testing.hpp"
#include "ai/session/session_services.hpp"
#include "base/text_truncate.hpp"

namespace zelt::delegation {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// A task "[wf:<node>] …" names workflow node <node>.
class TaggingServices : public session::SessionServices {
 public:
  std::optional<std::string> workflow_tag_node(std::string_view task) override {
    if (!task.starts_with("[wf:")) return std::nullopt;
    const auto end = task.find(']');
    return std::string(task.substr(4, end - 4));
  }
};

// A workflow run in memory with the runtime's rules: a node is ready when it is pending and every
// dependency is done or skipped; it can start when its gates are met (`gates_met`); an advance
// starts at most `parallel` ready nodes.
class FakeRuntime : public WorkflowRuntime {
 public:
  std::optional<tasks::WorkflowDag> run;
  std::set<std::string> gates_missing;
  std::size_t parallel = 8;
  std::vector<std::string> calls;

  tasks::WorkflowDag* active_run(session::Session&) override { return run ? &*run : nullptr; }
  void mark_workflow_node_result(session::Session&, std::string_view id, std::string_view output) override {
    calls.push_back(fmt::format("done {}", id));
    node(id).status = "done";
    node(id).result_summary = std::string(base::prefix_chars(output, 500));
  }
  NodeFailure fail_workflow_node(session::Session&, std::string_view id, std::string_view error) override {
    calls.push_back(fmt::format("fail {}", id));
    auto& n = node(id);
    if (n.retry_used < n.retry) {
      ++n.retry_used;
      n.status.clear();
      n.result_summary = std::string(base::prefix_chars(error, 500));
      return {NodeFailureOutcome::Retry, n.retry_used, n.retry};
    }
    if (n.optional) {
      n.status = "skipped";
      n.result_summary = fmt::format("optional 失败已跳过: {}", base::prefix_chars(error, 200));
      return {NodeFailureOutcome::Skipped, n.retry_used, n.retry};
    }
    n.status = "failed";
    n.result_summary = std::string(base::prefix_chars(error, 500));
    return {NodeFailureOutcome::Failed, n.retry_used, n.retry};
  }
  void mark_workflow_node_aborted(session::Session&, std::string_view id, std::string_view message) override {
    calls.push_back(fmt::format("abort {}", id));
    node(id).status = "failed";
    node(id).result_summary = fmt::format("用户中止: {}", base::prefix_chars(message, 200));
  }
  std::size_t advance_workflow_run(session::Session&) override {
    calls.push_back("advance");
    std::size_t started = 0;
    for (auto& n : run->nodes)
      if (started < parallel && ready(n) && !gates_missing.contains(n.id)) {
        n.status = "running";
        ++started;
      }
    return started;
  }
  void update_workflow_run_state(session::Session&) override { calls.push_back("save"); }
  std::vector<std::string> render_workflow_status(const tasks::WorkflowDag& dag) override {
    std::vector<std::string> lines;
    for (const auto& n : dag.nodes) lines.push_back(fmt::format("{}={}", n.id, n.status.empty() ? "pending" : n.status));
    return lines;
  }
  ReadyNodeCounts ready_workflow_nodes(session::Session&) override {
    ReadyNodeCounts counts;
    for (const auto& n : run->nodes)
      if (ready(n)) {
        ++counts.by_dependencies;
        if (!gates_missing.contains(n.id)) ++counts.startable;
      }
    return counts;
  }
  void clear_active_run(session::Session&) override {
    calls.push_back("clear");
    run.reset();
  }

  tasks::WorkflowNode& node(std::string_view id) {
    return *std::find_if(run->nodes.begin(), run->nodes.end(), [&](const auto& n) { return n.id == id; });
  }

 private:
  bool ready(const tasks::WorkflowNode& n) const {
    if (!n.status.empty() && n.status != "pending") return false;
    return std::all_of(n.depends_on.begin(), n.depends_on.end(), [&](const std::string& dep) {
      const auto it = std::find_if(run->nodes.begin(), run->nodes.end(), [&](const auto& m) { return m.id == dep; });
      return it != run->nodes.end() && (it->status == "done" || it->status == "skipped");
    });
  }
};

tasks::WorkflowNode node(std::string id, std::string status, std::vector<std::string> depends_on = {}) {
  tasks::WorkflowNode n;
  n.id = std::move(id);
  n.status = std::move(status);
  n.depends_on = std::move(depends_on);
  return n;
}

class WorkflowNodesTest : public testing::DelegationEndTest {
 protected:
  void SetUp() override {
    DelegationEndTest::SetUp();
    session.services = std::make_shared<TaggingServices>();
  }
  void end(std::string_view node_id, DelegationEnd how, std::string_view detail = "细节") {
    record_workflow_node_result(session, fmt::format("[wf:{}] 任务", node_id), how, detail);
  }
  // The context notes the parent received.
  std::vector<std::string> notes() const {
    std::vector<std::string> out;
    for (const auto& m : session.history()) out.push_back(text_of(m));
    return out;
  }
  std::vector<std::string> ui_texts() const {
    std::vector<std::string> out;
    for (const auto& m : session.ui_messages()) out.push_back(m.text);
    return out;
  }

  std::shared_ptr<FakeRuntime> runtime = std::make_shared<FakeRuntime>();
  testing::ScopedWorkflowRuntime installed{runtime};
};

TEST_F(WorkflowNodesTest, AFailedNodeWithARetryLeftIsRetriedAndReported) {
  auto build = node("build", "running");
  build.retry = 2;
  build.retry_used = 1;
  runtime->run = tasks::WorkflowDag{"wf", {node("fetch", "done"), build, node("ship", "", {"build"})}, "r1"};
  end("build", DelegationEnd::Failed, "编译失败");
  EXPECT_EQ(runtime->node("build").retry_used, 2u);
  EXPECT_EQ(runtime->node("build").result_summary, "编译失败");
  EXPECT_EQ(runtime->node("build").status, "running") << "the advance started it again";
  EXPECT_THAT(runtime->calls, ElementsAre("fail build", "advance", "save"));
  EXPECT_THAT(notes(), ElementsAre("📋 Workflow 节点 `build` 将重试，已自动委派 1 个就绪节点\n"
                                   "fetch=done\nbuild=running\nship=pending"));
  EXPECT_TRUE(ui_texts().empty());
}

TEST_F(WorkflowNodesTest, TheLastNodeEndingClosesTheRunWithOneUiMessage) {
  auto optional = node("lint", "running");
  optional.optional = true;
  const struct {
    const char* name;
    tasks::WorkflowDag run;
    const char* node;
    DelegationEnd end;
    std::string ui;
  } cases[] = {
      {"completed", {"wf", {node("a", "done"), node("b", "running", {"a"})}, "r"}, "b", DelegationEnd::Completed,
       "✅ Workflow 全部完成\na=done\nb=done"},
      {"optional failed", {"wf", {node("a", "done"), optional}, "r"}, "lint", DelegationEnd::Failed,
       "✅ Workflow 全部完成\na=done\nlint=skipped"},
      {"with a failed node", {"wf", {node("a", "failed"), node("b", "running")}, "r"}, "b", DelegationEnd::Completed,
       "⚠ Workflow 已结束（含失败节点）\na=failed\nb=done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.mutable_ui_messages().clear();
    runtime->calls.clear();
    runtime->run = c.run;
    end(c.node, c.end);
    EXPECT_THAT(ui_texts(), ElementsAre(c.ui));
    EXPECT_EQ(session.ui_messages()[0].role, chat::UiRole::System);
    EXPECT_TRUE(notes().empty()) << "no note to the parent";
    EXPECT_FALSE(runtime->run) << "the session has no active run afterwards";
    EXPECT_EQ(std::count(runtime->calls.begin(), runtime->calls.end(), "save"), 2) << "saved again when finished";
    EXPECT_EQ(runtime->calls.back(), "clear");
  }
}

TEST_F(WorkflowNodesTest, TheParentIsToldWhereAnUnfinishedRunStands) {
  const std::string pending_two = "a=failed\nb=pending";
  const struct {
    const char* name;
    DelegationEnd end;
    std::set<std::string> gates_missing;
    std::size_t parallel;
    bool other_active;
    std::string note;  // empty: none
  } cases[] = {
      {"advanced", DelegationEnd::Completed, {}, 8, false, "📋 Workflow 已自动推进 1 个节点\na=done\nb=running"},
      {"parallel limit", DelegationEnd::Completed, {}, 0, false,
       "📋 Workflow 进度更新\na=done\nb=pending\n\n还有 1 个就绪节点因并行上限未启动；前一路收尾后将自动续派。"},
      {"agents busy", DelegationEnd::Completed, {}, 0, true,
       "📋 Workflow 进度更新\na=done\nb=pending\n\n还有 1 个就绪节点延后（Agent 占用: tester）；前一路收尾后将自动续派。"},
      {"gates", DelegationEnd::Completed, {"b"}, 8, false,
       "📋 Workflow 进度更新\na=done\nb=pending\n\n下一批节点等待 output_gates 文件就绪。"},
      {"failed, nothing ready", DelegationEnd::Failed, {}, 8, false, ""},
      {"aborted", DelegationEnd::Aborted, {}, 8, false,
       "⏹ Workflow 节点 `a` 已被用户中止；不会自动重试，需要重跑请手动重试该节点\n" + pending_two},
      {"cancelled", DelegationEnd::CancelledAll, {}, 8, false,
       "⏹ Workflow 节点 `a` 已被用户中止，本批不会再自动派发新节点\n" + pending_two},
      {"budget", DelegationEnd::StoppedByLimit, {}, 8, false,
       "⏹ Workflow 节点 `a` 因**工具预算用尽**暂停（不是失败，已做的有效）—— 不会自动重试；可让主 Agent 续跑"
       "（`delegate control=resume`）、拆小重派或重新委派。\n" + pending_two},
      {"context", DelegationEnd::PausedByContext, {}, 8, false,
       "⏹ Workflow 节点 `a` 因**上下文接近窗口上限**暂停（不是失败，已做的有效）—— 不会自动重试；可让主 Agent 续跑"
       "（`delegate control=resume`）、拆小重派或重新委派。\n" + pending_two},
      {"user pause", DelegationEnd::PausedByUser, {}, 8, false,
       "⏹ Workflow 节点 `a` 因**用户请求暂停**暂停（不是失败，已做的有效）—— 不会自动重试；可让主 Agent 续跑"
       "（`delegate control=resume`）、拆小重派或重新委派。\n" + pending_two},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.mutable_history().clear();
    session.active_delegations.clear();
    if (c.other_active) session.active_delegations.emplace("tester:c2", delegation("tester:c2", "tester", "t"));
    runtime->run = tasks::WorkflowDag{"wf", {node("a", "running"), node("b", "", {"a"})}, "r"};
    runtime->gates_missing = c.gates_missing;
    runtime->parallel = c.parallel;
    runtime->calls.clear();
    end("a", c.end, "工作到一半");
    if (c.note.empty()) {
      EXPECT_TRUE(notes().empty());
    } else {
      EXPECT_THAT(notes(), ElementsAre(c.note));
    }
    EXPECT_TRUE(runtime->run) << "the run goes on";
    EXPECT_TRUE(session.ui_messages().empty());
  }
}

TEST_F(WorkflowNodesTest, APauseIsAnAbortedNodeAndCancellingStartsNothing) {
  runtime->run = tasks::WorkflowDag{"wf", {node("a", "running"), node("b", "")}, "r"};
  end("a", DelegationEnd::PausedByUser, std::string(300, 'x'));
  EXPECT_EQ(runtime->node("a").status, "failed");
  EXPECT_EQ(runtime->node("a").result_summary, "用户中止: " + std::string(200, 'x'));
  EXPECT_EQ(runtime->node("b").status, "running") << "a pause still lets the run advance";

  runtime->run = tasks::WorkflowDag{"wf", {node("a", "running"), node("b", "")}, "r"};
  runtime->calls.clear();
  end("a", DelegationEnd::CancelledAll);
  EXPECT_THAT(runtime->calls, ElementsAre("abort a", "save"));
  EXPECT_EQ(runtime->node("b").status, "") << "no node started";
}

TEST_F(WorkflowNodesTest, WithoutATagOrAnActiveRunNothingHappens) {
  record_workflow_node_result(session, "普通任务", DelegationEnd::Completed, "done");
  EXPECT_TRUE(runtime->calls.empty());
  end("a", DelegationEnd::Completed);
  EXPECT_TRUE(runtime->calls.empty()) << "no active run";
  EXPECT_TRUE(notes().empty());
  EXPECT_TRUE(session.ui_messages().empty());
}

TEST_F(WorkflowNodesTest, ANoteWaitsWhileTheParentHasAnUnansweredCall) {
  session.mutable_history() = {assistant_call("p1", "read_file", "{}")};
  runtime->run = tasks::WorkflowDag{"wf", {node("a", "running"), node("b", "", {"a"})}, "r"};
  end("a", DelegationEnd::Completed);
  ASSERT_EQ(session.history().size(), 1u) << "held back until the call has its result";
  EXPECT_THAT(session.post_batch.deferred_user_texts, ElementsAre(StartsWith("📋 Workflow 已自动推进 1 个节点")));
}

}  // namespace
}  // namespace zelt::delegation
