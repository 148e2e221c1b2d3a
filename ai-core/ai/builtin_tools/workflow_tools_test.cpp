// The workflow tool on real workflow, run and draft folders: the listing, runs of stored and
// inline graphs with their batches, gates, continued and finished runs and dry runs, the status
// text, and drafts with their warnings.
#include "ai/builtin_tools/workflow_tools.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "ai/tasks/automation/draft_store.hpp"
#include "ai/tasks/workflow/workflow_folder.hpp"
#include "ai/tasks/workflow/workflow_runs.hpp"
#include "ai/tool_catalog/execute/delegation_marker.hpp"
#include "ai/tool_catalog/execute/workflow_run_marker.hpp"
#include "base/paths.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::tools::builtin {
namespace {

using nlohmann::json;

class WorkflowToolTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    std::filesystem::remove_all(base::data_dir() / "ai");
  }
  void TearDown() override {
    install_workflow_state_source({});
    BuiltinBodiesTest::TearDown();
  }
  static void put(const std::string& name, const std::string& text) {
    zelt::testing::write_file(tasks::workflows_dir() / name, text);
  }
  // A stored workflow of `count` independent nodes a0, a1, … of the developer agent.
  static void put_wide(const std::string& id, int count) {
    std::string text = "id: " + id + "\nnodes:\n";
    for (int i = 0; i < count; ++i)
      text += "  - id: a" + std::to_string(i) + "\n    agent_id: developer\n    task: 第 " + std::to_string(i) + " 步\n";
    put(id + ".yaml", text);
  }
  // The batch items and run id of a batch reply.
  static std::pair<json, std::string> batch_of(const std::string& reply) {
    EXPECT_TRUE(reply.starts_with(kDelegationBatchMarker)) << reply;
    const auto separator = reply.find(kWorkflowRunSeparator);
    if (separator == std::string::npos) return {};
    const std::string items = reply.substr(kDelegationBatchMarker.size(), separator - kDelegationBatchMarker.size());
    return {json::parse(items), reply.substr(separator + kWorkflowRunSeparator.size())};
  }
  static std::size_t run_files() {
    const auto folder = tasks::workflow_runs_dir();
    return std::filesystem::exists(folder)
               ? static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}))
               : 0;
  }
};

TEST_F(WorkflowToolTest, TheListing) {
  EXPECT_EQ(call_text("workflow", json::object(), "list"),
            "暂无磁盘工作流。请在 " + tasks::workflows_dir().string() + " 添加 <id>.yaml");
  put("build.yaml", "id: build\ndescription: " + std::string(70, 'd') +
                        "\nnodes:\n  - id: a\n    agent_id: developer\n    task: t\n  - id: b\n    agent_id: developer\n    task: t\n");
  put("broken.json", "{");
  EXPECT_EQ(call_text("workflow", json::object(), "list"),
            "磁盘工作流：\n  - broken  (加载失败)\n  - build  " + std::string(60, 'd') + "  (2 节点)");
}

TEST_F(WorkflowToolTest, TheBatchHoldsAtMostTheParallelSettingUpToEight) {
  put_wide("wide", 10);
  const struct {
    std::size_t setting;
    std::size_t batch;
  } cases[] = {{0, 1}, {3, 3}, {20, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    std::filesystem::remove_all(tasks::workflow_runs_dir());
    config_->task.workflow_max_parallel = c.setting;
    const auto reply = call_text("workflow", {{"workflow_id", " wide "}}, "run");
    ASSERT_TRUE(reply) << reply.error();
    const auto [items, run_id] = batch_of(*reply);
    ASSERT_EQ(items.size(), c.batch);
    EXPECT_EQ(items.at(0), (json{{"agent_id", "developer"}, {"task", "[workflow:a0] 第 0 步"}}));
    EXPECT_EQ(tasks::load_workflow_run("wide", run_id)->dag.nodes.size(), 10u);
  }
}

// The whole batch text, placeholders filled with the run's values.
TEST_F(WorkflowToolTest, AnInlineGraphAndItsBatchText) {
  for (const json& absent : {json::object(), json{{"dag", json::object()}}, json{{"dag", nullptr}}, json{{"dag", " "}}}) {
    SCOPED_TRACE(absent.dump());
    EXPECT_EQ(run_workflow_tool(absent, context_).error(), "请提供 dag 或 workflow_id");
  }
  const json dag = {{"id", "quick"},
                    {"nodes", {{{"id", "a"}, {"agent_id", "developer"}, {"task", "跑 {run_id} 于 {workflow_id}"}},
                               {{"id", "b"}, {"agent_id", "developer"}, {"task", "t"}, {"depends_on", {"a"}}}}}};
  // The schema offers the graph as a text as well.
  for (const json& given : {dag, json(dag.dump())}) {
    const auto reply = run_workflow_tool({{"dag", given}}, context_);
    ASSERT_TRUE(reply) << reply.error();
    const auto [items, run_id] = batch_of(*reply);
    EXPECT_TRUE(std::regex_match(run_id, std::regex("[0-9]+-[0-9a-f]{32}"))) << run_id;
    EXPECT_EQ(*reply, "__DELEGATION_BATCH__\n[{\"agent_id\":\"developer\",\"task\":\"[workflow:a] 跑 " + run_id +
                          " 于 quick\"}]\n__WORKFLOW_RUN__\n" + run_id);
    EXPECT_EQ(tasks::load_workflow_run("quick", run_id)->dag.run_id, run_id);
  }
  EXPECT_EQ(run_workflow_tool({{"dag", {{"id", "x"}, {"nodes", json::array()}}}}, context_).error(), "Workflow DAG 无节点");
  config_->task.workflow_dag_enabled = false;
  EXPECT_EQ(run_workflow_tool({{"dag", dag}}, context_).error(), "workflow_dag_enabled=false，请在 task 配置中启用");
}

TEST_F(WorkflowToolTest, AGatedNodeWaitsAndTheRunIsSaved) {
  put("gated.yaml", "id: gated\nnodes:\n  - id: a\n    agent_id: developer\n    task: t\n    output_gates: [out/ready.txt]\n");
  const auto reply = run_workflow_tool({{"workflow_id", "gated"}}, context_);
  ASSERT_TRUE(reply) << reply.error();
  const std::smatch match = [&] {
    std::smatch m;
    std::regex_search(*reply, m, std::regex("run_id=([0-9a-f-]+)\n"));
    return m;
  }();
  ASSERT_FALSE(match.empty()) << *reply;
  EXPECT_TRUE(reply->starts_with("Workflow 无就绪节点。run_id=" + match[1].str() + "\nWorkflow `gated`：")) << *reply;
  EXPECT_TRUE(tasks::load_workflow_run("gated", match[1].str()));

  zelt::testing::write_file(dir_.path() / "out" / "ready.txt", "x");
  const auto [items, run_id] = batch_of(*run_workflow_tool({{"workflow_id", "gated"}}, context_));
  EXPECT_EQ(run_id, match[1].str());  // the unfinished run goes on
  EXPECT_EQ(items.size(), 1u);
}

TEST_F(WorkflowToolTest, AnUnfinishedRunGoesOnAndAFinishedOneMakesWayForANewRun) {
  put_wide("two", 2);
  const auto first = batch_of(*run_workflow_tool({{"workflow_id", "two"}}, context_)).second;

  // The file changes: the continued run takes the new task text and the new node.
  put("two.yaml", "id: two\nnodes:\n  - id: a0\n    agent_id: developer\n    task: 新任务\n"
                  "  - id: a1\n    agent_id: developer\n    task: t\n  - id: a2\n    agent_id: developer\n    task: t\n");
  auto state = *tasks::load_workflow_run("two", first);
  state.dag.nodes.at(1).status = "done";
  ASSERT_TRUE(tasks::save_workflow_run(state));
  const auto [items, again] = batch_of(*run_workflow_tool({{"workflow_id", "two"}}, context_));
  EXPECT_EQ(again, first);
  EXPECT_EQ(items, (json{{{"agent_id", "developer"}, {"task", "[workflow:a0] 新任务"}},
                         {{"agent_id", "developer"}, {"task", "[workflow:a2] t"}}}));

  state = *tasks::load_workflow_run("two", first);
  for (auto& node : state.dag.nodes) node.status = "done";
  ASSERT_TRUE(tasks::save_workflow_run(state));
  const auto fresh = batch_of(*run_workflow_tool({{"workflow_id", "two"}}, context_)).second;
  EXPECT_NE(fresh, first);
  EXPECT_EQ(run_files(), 2u);

  // A named run is taken up as saved.
  EXPECT_TRUE(run_workflow_tool({{"workflow_id", "two"}, {"resume_run_id", first}}, context_)
                  ->starts_with("Workflow 无就绪节点。run_id=" + first + "\n"));
}

TEST_F(WorkflowToolTest, ADryRunWritesNothing) {
  put_wide("dry", 2);
  const auto stored = run_workflow_tool({{"workflow_id", "dry"}, {"dry_run", true}}, context_);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(stored->starts_with("🔍 Workflow dry_run `dry`")) << *stored;
  const json dag = {{"id", "i"}, {"nodes", {{{"id", "a"}, {"agent_id", "developer"}, {"task", "t"}}}}};
  const auto inline_run = run_workflow_tool({{"dag", dag}, {"dry_run", true}}, context_);
  ASSERT_TRUE(inline_run) << inline_run.error();
  EXPECT_EQ(*inline_run, "🔍 dry_run\nWorkflow `i`：完成 0 · 失败 0 · 运行 0 · 待办 1\n  ⏸ a → developer (pending)");
  EXPECT_EQ(run_files(), 0u);
}

TEST_F(WorkflowToolTest, TheStatusIsTheSessionsSummary) {
  EXPECT_EQ(call_text("workflow", json::object(), "status"), "当前无活跃 Workflow DAG（可用 run_workflow / workflow_list）。");
  install_workflow_state_source([](const ToolContext&) { return std::optional<std::string>(R"({"workflow_summary":"2/3 完成"})"); });
  EXPECT_EQ(workflow_status_tool(context_), "2/3 完成");
  install_workflow_state_source([](const ToolContext&) { return std::optional<std::string>(R"({"workflow_summary":""})"); });
  EXPECT_EQ(workflow_status_tool(context_), "当前无活跃 Workflow DAG（可用 run_workflow / workflow_list）。");
}

TEST_F(WorkflowToolTest, DraftsCountTheirWarningsAndListFive) {
  json workflow = {{"id", "gates"}, {"nodes", {{{"id", "a"}, {"agent_id", "developer"}, {"task", "t"}}}}};
  for (int i = 0; i < 7; ++i) workflow["nodes"][0]["output_gates"].push_back("../g" + std::to_string(i));
  const auto reply = call_text("workflow", {{"json", workflow}}, "draft");
  ASSERT_TRUE(reply) << reply.error();
  std::smatch match;
  ASSERT_TRUE(std::regex_search(*reply, match, std::regex("^✅ 自动化草稿已创建 \\(id: ([0-9a-f-]{36})\\)\n"))) << *reply;
  std::string expected = "✅ 自动化草稿已创建 (id: " + match[1].str() +
                         ")\n类型: Workflow\n校验: 0 error / 7 warning\n批准前不会写入 workflows/ 或创建调度任务。\n"
                         "请到桌面「设置 → 自动化 → 草稿」预览并批准。";
  for (int i = 0; i < 5; ++i)
    expected += "\n- ⚠️ nodes.a.output_gates: gates 路径 `../g" + std::to_string(i) + "` 为绝对路径或含 `..`，无人值守前请确认";
  EXPECT_EQ(*reply, expected);
  const auto draft = tasks::load_automation_draft(match[1].str());
  ASSERT_TRUE(draft);
  EXPECT_EQ(draft->author_agent_id, "assistant");
  EXPECT_FALSE(std::filesystem::exists(tasks::workflows_dir()));
}

TEST_F(WorkflowToolTest, DraftArguments) {
  EXPECT_EQ(workflow_draft_tool({{"yaml", "  "}}, context_).error(), "workflow draft 需要 `yaml` 或 `json`");
  EXPECT_TRUE(workflow_draft_tool({{"json", {{"nodes", 1}}}}, context_)
                  .error()
                  .starts_with("json 不是合法 WorkflowFile: "));
  EXPECT_TRUE(workflow_draft_tool({{"yaml", "id: [x"}}, context_).error().starts_with("YAML 解析失败: "));

  context_.agent_id = "planner";
  const std::string yaml = "id: \"\"\nnodes:\n  - id: a\n    agent_id: developer\n    task: t\n";
  const struct {
    json arguments;
    std::string id;                     // the drafted workflow's id
    std::optional<tasks::DraftBase> base;
  } cases[] = {
      {{{"yaml", yaml}}, "draft", std::nullopt},
      {{{"yaml", yaml}, {"workflow_id", " nightly "}}, "nightly", std::nullopt},
      {{{"yaml", yaml}, {"base_id", "夜间 构建"}, {"workflow_id", "x"}, {"base_hash", "abc"}},
       "夜间 构建",
       tasks::DraftBase{tasks::DraftKind::Workflow, "-----", "abc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const auto reply = workflow_draft_tool(c.arguments, context_);
    ASSERT_TRUE(reply) << reply.error();
    const std::string id = reply->substr(reply->find("(id: ") + 5, 36);
    const auto draft = tasks::load_automation_draft(id);
    ASSERT_TRUE(draft);
    EXPECT_EQ(draft->definition.at("id"), c.id);
    EXPECT_EQ(draft->base, c.base);
    EXPECT_EQ(draft->author_agent_id, "planner");
  }
}

}  // namespace
}  // namespace zelt::tools::builtin
