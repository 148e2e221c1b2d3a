// Workflow runs: the run file's name and atomic save, loading, the two lookups of the newest run,
// the placeholders and the dry run's report.
#include "ai/tasks/workflow/workflow_runs.hpp"

#include <chrono>
#include <regex>

#include <gtest/gtest.h>

#include "ai/tasks/workflow/workflow_dry_run.hpp"
#include "ai/tasks/workflow/workflow_graph.hpp"
#include "ai/tasks/workflow/workflow_placeholders.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tasks {
namespace {

base::WallClock runs_clock_at(std::int64_t secs) {
  return [secs] { return base::WallTime(std::chrono::seconds(secs)); };
}

WorkflowDag runs_dag(std::string id) {
  WorkflowNode node;
  node.id = "n";
  node.agent_id = "coder";
  node.task = "t";
  return WorkflowDag{std::move(id), {node}, ""};
}

class WorkflowRunsTest : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove_all(workflow_runs_dir()); }

  // A run file named `name` whose modification time is `age` seconds before a fixed moment.
  static void put(std::string_view name, std::string_view text, int age) {
    const auto path = workflow_runs_dir() / name;
    zelt::testing::write_file(path, text);
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(age));
  }
  static std::string run_text(std::string workflow, std::string run) {
    WorkflowRunState state;
    state.run_id = run;
    state.workflow_id = workflow;
    state.dag = runs_dag(workflow);
    return workflow_run_state_to_json(state);
  }
};

TEST_F(WorkflowRunsTest, ARunIsSavedUnderItsIdsAndLoadsBack) {
  WorkflowRunState state = new_workflow_run_state("a", runs_dag("a"), runs_clock_at(1700000000));
  EXPECT_TRUE(std::regex_match(state.run_id, std::regex("1700000000-[0-9a-f]{32}"))) << state.run_id;
  EXPECT_EQ(state.started_at_secs, 1700000000);
  EXPECT_EQ(state.dag.run_id, "");
  state.node_retries["n"] = 2;
  const auto path = save_workflow_run(state);
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(*path, workflow_runs_dir() / ("a_" + state.run_id + ".json"));
  EXPECT_TRUE(zelt::testing::read_file(*path).starts_with("{\n  \"run_id\""));
  EXPECT_EQ(load_workflow_run("a", state.run_id), state);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(workflow_runs_dir()), {}), 1);

  const auto missing = load_workflow_run("a", "nope");
  EXPECT_TRUE(missing.error().message.starts_with("读取运行 `a/nope` 失败: ")) << missing.error().message;
  put("a_broken.json", "{\"run_id\":\"x\"}", 0);
  EXPECT_TRUE(load_workflow_run("a", "broken").error().message.starts_with("解析运行状态失败: missing field `workflow_id`"));
}

TEST_F(WorkflowRunsTest, IdsThatWouldLeaveTheFolderAreRefused) {
  const struct {
    const char* workflow;
    const char* run;
  } cases[] = {{"../a", "1"}, {"a", "../../x"}, {"a\\b", "1"}, {"..", "1"}, {"a", ".."}, {"a/b", "1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.workflow) + " " + c.run);
    WorkflowRunState state;
    state.workflow_id = c.workflow;
    state.run_id = c.run;
    state.dag = runs_dag(c.workflow);
    const auto saved = save_workflow_run(state);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message.starts_with("保存运行状态失败: ")) << saved.error().message;
    const auto loaded = load_workflow_run(c.workflow, c.run);
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with(fmt::format("读取运行 `{}/{}` 失败: ", c.workflow, c.run)));
  }
  EXPECT_FALSE(std::filesystem::exists(workflow_runs_dir().parent_path() / "a_1.json"));
  EXPECT_TRUE(std::filesystem::is_empty(workflow_runs_dir()));
}

TEST_F(WorkflowRunsTest, TheNewestRunOfAWorkflowGoesByPrefixAndTime) {
  EXPECT_EQ(latest_workflow_run_id("a"), std::nullopt);
  put("a_old.json", run_text("a", "old"), 30);
  put("a_.json", "{}", 1);         // nothing between the prefix and the extension
  put("a_x.JSON", "{}", 1);        // not ".json"
  put("a_tmp.json.tmp", "{}", 1);  // a write in progress
  put("b_new.json", run_text("b", "new"), 5);
  EXPECT_EQ(latest_workflow_run_id("a"), "old");
  // The runs of "a_b" begin with "a_" too.
  put("a_b_1.json", run_text("a_b", "1"), 10);
  EXPECT_EQ(latest_workflow_run_id("a"), "b_1");
  EXPECT_EQ(latest_workflow_run_id("a_b"), "1");

  // Of all run files a_.json is the newest, and does not read.
  EXPECT_EQ(latest_workflow_run(), std::nullopt);
  std::filesystem::remove(workflow_runs_dir() / "a_.json");
  const auto newest = latest_workflow_run();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->workflow_id, "b");
  // A broken newest file gives none, though older ones would read.
  put("c_broken.json", "{", 0);
  EXPECT_EQ(latest_workflow_run(), std::nullopt);
}

// A run is found by its id alone, whatever its workflow: by the id its record carries, not by a
// file name that merely ends the same way.
TEST_F(WorkflowRunsTest, ARunIsFoundByItsIdAlone) {
  put("deploy_7.json", run_text("deploy", "7"), 5);
  put("x_7.json", run_text("x", "y"), 1);  // named as a run "7", holding another run
  put("ab_c_7.json", run_text("ab_c", "9"), 1);
  const auto found = find_workflow_run("7");
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(found->workflow_id, "deploy");
  for (const char* id : {"8", "", "../7"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(find_workflow_run(id).error().message, fmt::format("未找到运行 `{}`", id));
  }
}

TEST(WorkflowPlaceholders, AreFilledInTheirOrder) {
  const WorkflowRunVars vars = workflow_run_vars("wf-{workspace}", "r1", 1700000000, std::filesystem::path("/ws"));
  const struct {
    const char* text;
    std::optional<std::string_view> node;
    const char* filled;
  } cases[] = {
      {"{date} {time} {datetime}", std::nullopt, "2023-11-14 22:13:20 2023-11-14T22:13:20"},
      {"{cwd}|{workspace}|{run_id}", std::nullopt, "/ws|/ws|r1"},
      {"{workflow_id}", std::nullopt, "wf-/ws"},
      {"{node_id} {Date}", std::nullopt, "{node_id} {Date}"},
      {"{node_id}/{node_id}", "n1", "n1/n1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(substitute_workflow_placeholders(c.text, vars, c.node), c.filled);
  }
  EXPECT_EQ(substitute_workflow_placeholders("[{cwd}]", workflow_run_vars("w", "r", 0, std::nullopt), std::nullopt),
            "[]");

  WorkflowFile file{"w", "at {cwd} for {node_id}", {{"n", "coder", "do {node_id} in {cwd}", {}, false, 0, {"{node_id}.txt"}}},
                    std::nullopt};
  apply_placeholders_to_workflow(file, vars);
  EXPECT_EQ(file.description, "at /ws for {node_id}");
  EXPECT_EQ(file.nodes[0].task, "do n in /ws");
  EXPECT_EQ(file.nodes[0].output_gates[0], "n.txt");
  WorkflowDag dag = runs_dag("w");
  dag.nodes[0].task = "{node_id}@{date}";
  apply_placeholders_to_dag(dag, vars);
  EXPECT_EQ(dag.nodes[0].task, "n@2023-11-14");
}

TEST(WorkflowDryRun, ReportsTheReadyNodesWithoutStartingThem) {
  zelt::testing::ScopedTempDir workspace;
  const std::string long_task(200, 'x');
  WorkflowFile file{"wf",
                    "run {run_id} in {cwd}",
                    {{"a", "coder", long_task, {}, true, 0, {}},
                     {"b", "qa", "check {node_id}", {"a"}, false, 0, {}},
                     {"c", "ops", "ship", {}, false, 0, {"{cwd}/missing.txt"}}},
                    std::nullopt};
  const auto report = dry_run_workflow(file, workspace.path(), std::nullopt, runs_clock_at(1700000000));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(*report, "🔍 Workflow dry_run `wf`\n"
                     "run dry-run in " + workspace.path().string() + "\n"
                     "Workflow `wf`：完成 0 · 失败 0 · 运行 0 · 待办 3\n"
                     "  ⏸ a → coder (pending)\n"
                     "  ⏸ b → qa (pending)\n"
                     "  ⏸ c → ops (pending)\n"
                     "就绪节点（将委派）: 1\n"
                     "变量：{date} {time} {datetime} {run_id} {workflow_id} {workspace}/{cwd} {node_id}\n"
                     "  → a / coder optional=true\n"
                     "     " + long_task.substr(0, 120));

  // A supplied graph of this workflow lends its states; one of another workflow is ignored.
  WorkflowDag supplied = runs_dag("wf");
  supplied.nodes[0].id = "a";
  supplied.nodes[0].status = "done";
  const auto with_states = dry_run_workflow(file, workspace.path(), supplied, runs_clock_at(1700000000));
  EXPECT_NE(with_states->find("  → b / qa optional=false\n     check b"), std::string::npos) << *with_states;
  supplied.id = "other";
  EXPECT_EQ(dry_run_workflow(file, workspace.path(), supplied, runs_clock_at(1700000000)), report);

  file.nodes.clear();
  EXPECT_EQ(dry_run_workflow(file, std::nullopt, std::nullopt).error().message, "工作流无节点");
  EXPECT_FALSE(std::filesystem::exists(workflow_runs_dir() / "wf_dry-run.json"));
}

}  // namespace
}  // namespace zelt::tasks
