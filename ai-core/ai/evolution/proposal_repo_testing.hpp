// The fixture of the code-proposal tests: the evolution fixture's store and configuration, with
// `project_root` naming a fresh git repository that holds one commit of two files in the proposal
// scope (a context strategy file and a skill file). Git runs for real.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/evolution/evolution_fixture_testing.hpp"
#include "ai/evolution/proposal_git.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::evolution::testing {

inline constexpr const char* kContextFile = "ai-core/memory/context/strategy.txt";

// A patch of the context file's second line, "keep 4" to the given text.
inline std::string context_patch(const std::string& new_line = "keep 6") {
  return std::string("diff --git a/") + kContextFile + " b/" + kContextFile + "\n--- a/" + kContextFile + "\n+++ b/" +
         kContextFile + "\n@@ -1,3 +1,3 @@\n recent turns\n-keep 4\n+" + new_line + "\n summary last\n";
}

// The id an accepted proposal's answer names.
inline std::string proposal_id_in(const std::string& answer) {
  const std::string lead = "已登记代码提案 ";
  const auto start = answer.find(lead) + lead.size();
  return answer.substr(start, answer.find("（", start) - start);
}

class ProposalRepoFixture : public EvolutionFixture {
 protected:
  void adjust(config::AiConfig& config) override {
    if (with_project_root_) config.project_root = project_.path().string();
  }
  void SetUp() override {
    EvolutionFixture::SetUp();
    git({"init", "-q", "-b", "main"});
    zelt::testing::write_file(project_ / kContextFile, "recent turns\nkeep 4\nsummary last\n");
    zelt::testing::write_file(project_ / "docs/deploy/review/SKILL.md", "# review\n");
    git({"add", "-A"});
    head_ = commit("first");
  }

  // Git's trimmed output in the project; the test fails on a git error.
  std::string git(const std::vector<std::string>& args) {
    auto out = run_git(project_.path(), args);
    EXPECT_TRUE(out) << out.error().message;
    return out ? *out : std::string();
  }
  // Commits what is staged as a fixed identity; the new HEAD.
  std::string commit(const std::string& message) {
    git({"-c", "user.name=t", "-c", "user.email=t@example.com", "commit", "-q", "-m", message});
    return git({"rev-parse", "HEAD"});
  }

  bool with_project_root_ = true;
  zelt::testing::ScopedTempDir project_;
  std::string head_;
};

}  // namespace zelt::evolution::testing
