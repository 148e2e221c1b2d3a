#include "agent/commands/panel_command.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::commands {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "x";
}

// A development tree and an unrelated project, each with a build output of the panel.
class PanelCandidates : public ::testing::Test {
 protected:
  void SetUp() override {
    touch(tree() / "build" / "bin" / "zelt-agent");
    touch(project() / "build" / "bin" / kPanelProgram);
    touch(elsewhere() / "zelt-agent");
  }
  fs::path tree() const { return root_.path() / "tree"; }
  fs::path project() const { return root_.path() / "project"; }
  fs::path elsewhere() const { return root_.path() / "installed"; }

  testing::ScopedTempDir root_;
};

TEST_F(PanelCandidates, BesideTheProgramFirstBuildOutputsOnlyInsideTheAgentsOwnTree) {
  touch(tree() / "dist" / kPanelProgram);
  const fs::path agent_in_tree = tree() / "build" / "bin" / "zelt-agent";
  // Beside the agent: none yet; the tree's own outputs count because the agent lies inside it.
  EXPECT_EQ(find_panel_program(agent_in_tree, tree()), tree() / "dist" / kPanelProgram);
  touch(tree() / "build" / "bin" / kPanelProgram);
  EXPECT_EQ(find_panel_program(agent_in_tree, tree()), tree() / "build" / "bin" / kPanelProgram);
  // An agent installed elsewhere never starts the panel a cloned project built.
  EXPECT_EQ(find_panel_program(elsewhere() / "zelt-agent", project()), std::nullopt);
  EXPECT_EQ(find_panel_program(elsewhere() / "zelt-agent", std::nullopt), std::nullopt);
  touch(elsewhere() / kPanelProgram);
  EXPECT_EQ(find_panel_program(elsewhere() / "zelt-agent", project()), elsewhere() / kPanelProgram);
  EXPECT_EQ(find_panel_program(std::nullopt, tree()), std::nullopt);
  // A folder whose name merely begins like the tree's is not inside it.
  touch(root_.path() / "tree-copy" / "zelt-agent");
  EXPECT_EQ(find_panel_program(root_.path() / "tree-copy" / "zelt-agent", tree()), std::nullopt);
}

}  // namespace
}  // namespace zelt::commands
