#include "ai/session/workflow_ready.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

TEST(WorkflowReady, CountsReadyNodesWithGatesFromTheProjectRoot) {
  zelt::testing::ScopedTempDir project;
  std::ofstream(project / "design.md") << "x";
  Session session;
  session.config.project_root = project.path().string();
  EXPECT_EQ(count_ready_workflow_nodes(session), 0u);
  tasks::WorkflowDag dag;
  tasks::WorkflowNode gated;
  gated.id = "write";
  gated.output_gates = {"design.md"};
  tasks::WorkflowNode missing;
  missing.id = "review";
  missing.output_gates = {"review.md"};
  dag.nodes = {gated, missing};
  session.active_workflow_dag = dag;
  EXPECT_EQ(count_ready_workflow_nodes(session), 1u);
}

}  // namespace
}  // namespace zelt::session
