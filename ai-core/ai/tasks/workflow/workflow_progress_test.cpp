#include "ai/tasks/workflow/workflow_progress.hpp"

#include <map>
#include <unordered_map>

#include <gtest/gtest.h>

namespace zelt::tasks {
namespace {

// The shape of a workflow file's node; the index is generic over the node record.
struct FileNode {
  std::string id;
  std::string agent_id;
  std::string task;
  std::vector<std::string> depends_on;
  bool optional = false;
  std::uint32_t retry = 0;
  std::vector<std::string> output_gates;
  bool operator==(const FileNode&) const = default;
};

WorkflowNode node(std::string id, std::string status) {
  WorkflowNode n;
  n.id = std::move(id);
  n.status = std::move(status);
  return n;
}

TEST(IndexWorkflowNodes, EveryNodeUnderItsIdAndTheLaterDuplicateWins) {
  const std::vector<FileNode> nodes = {
      {"fetch", "researcher", "collect sources", {}, false, 1, {"has_urls"}},
      {"write", "writer", "draft the digest", {"fetch"}, true, 0, {}},
      {"fetch", "researcher-2", "collect again", {"write"}, false, 3, {}},
  };
  std::map<std::string, FileNode> index{{"kept", {"kept", "a", "earlier", {}, false, 0, {}}}};
  index_workflow_nodes(nodes, index);
  ASSERT_EQ(index.size(), 3u);
  EXPECT_EQ(index.at("fetch"), nodes[2]);
  EXPECT_EQ(index.at("write"), nodes[1]);
  EXPECT_EQ(index.at("kept").task, "earlier");

  // The graph's own nodes index the same way, into a hash map too.
  std::unordered_map<std::string, WorkflowNode> dag_index;
  index_workflow_nodes(std::vector<WorkflowNode>{node("a", "done"), node("a", "failed")},
                       dag_index);
  ASSERT_EQ(dag_index.size(), 1u);
  EXPECT_EQ(dag_index.at("a").status, "failed");
}

TEST(WorkflowDagIsFinished, OnlyTheFourTerminalStatusesInExactCase) {
  const struct {
    std::vector<std::string> statuses;
    bool finished;
  } cases[] = {
      {{}, true},
      {{"done", "failed", "skipped", "blocked"}, true},
      {{"skipped", "blocked", "skipped"}, true},
      {{"done", "DONE"}, false},
      {{"done", "running"}, false},
      {{"", "done"}, false},
      {{"done "}, false},
      {{"pending"}, false},
  };
  for (const auto& c : cases) {
    WorkflowDag dag;
    dag.id = "daily";
    dag.run_id = "r1";
    std::string trace;
    for (const auto& s : c.statuses) {
      dag.nodes.push_back(node("n" + std::to_string(dag.nodes.size()), s));
      trace += "[" + s + "]";
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(workflow_dag_is_finished(dag), c.finished);
  }
}

}  // namespace
}  // namespace zelt::tasks
