#include "ai/remote/remote_tool_context.hpp"

#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

TEST(RemoteToolContext, NothingWithoutAProjectRoot) {
  config::AiConfig config = config::default_ai_config();
  for (std::optional<std::string> root : {std::optional<std::string>{}, std::optional<std::string>{" \t"}}) {
    config.project_root = root;
    EXPECT_EQ(remote_tool_context(config), std::nullopt);
  }
}

TEST(RemoteToolContext, TheProjectRootAndTheAuthorisedFoldersWithoutRepeats) {
  zelt::testing::ScopedTempDir project, extra;
  config::AiConfig config = config::default_ai_config();
  config.project_root = project.path().string();
  config.default_workspace = project.path().string();
  config.authorized_roots = {extra.path().string(), (project.path() / ".").string()};
  const auto context = remote_tool_context(config);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->project_root, project.path());
  EXPECT_EQ(context->project_root_display, project.path().string());
  EXPECT_EQ(context->authorized_roots, (std::vector<std::filesystem::path>{std::filesystem::canonical(extra.path()),
                                                                           std::filesystem::canonical(project.path())}));
}

}  // namespace
}  // namespace zelt::remote
