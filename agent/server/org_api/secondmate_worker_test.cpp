#include "agent/server/org_api/secondmate_worker.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::org_api {
namespace {

namespace fs = std::filesystem;
using zelt::testing::write_file;

agent_org::SecondmateJobRequest worker_request(std::vector<std::string> paths, std::string key = "ws") {
  agent_org::SecondmateJobRequest r;
  r.workspace_key = std::move(key);
  r.context_paths = std::move(paths);
  return r;
}

std::string workspace_tree_of(const fs::path& root) {
  std::string out;
  std::size_t counter = 0;
  list_workspace_tree(root, root, 0, counter, out);
  return out;
}

// Three levels deep and no more, sorted by name, ".git" listed without what it holds, and a
// link to a folder listed but not walked into.
TEST(SecondmateWorkspaceTree, ListsThreeLevelsSortedWithoutGitContentsOrLinkedFolders) {
  zelt::testing::ScopedTempDir root;
  write_file(root / "b.txt", "b");
  write_file(root / "a/one/two/three.txt", "deep");
  write_file(root / ".git/HEAD", "ref");
  write_file(root / "src/.git/config", "x");
  write_file(root / "elsewhere/inner.txt", "x");
  fs::create_directory_symlink(root / "elsewhere", root / "link");
  EXPECT_EQ(workspace_tree_of(root.path()),
            "- .git\n- a\n- a/one\n- a/one/two\n- b.txt\n- elsewhere\n- elsewhere/inner.txt\n- link\n- src\n- src/.git\n");
}

TEST(SecondmateWorkspaceTree, StopsAtTwoHundredLines) {
  zelt::testing::ScopedTempDir root;
  for (int i = 0; i < 150; ++i) write_file(root / "d" / ("f" + std::to_string(1000 + i)), "");
  for (int i = 0; i < 100; ++i) write_file(root / ("g" + std::to_string(1000 + i)), "");
  const std::string tree = workspace_tree_of(root.path());
  EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n'), 200);
  EXPECT_TRUE(tree.ends_with("- g1048\n")) << tree.substr(tree.size() - 40);
}

class SecondmateContext : public ::testing::Test {
 protected:
  SecondmateContext() {
    fs::create_directories(root_ / "ws");
    workspaces_ = {{"ws", root_ / "ws"}, {"gone", root_ / "missing"}};
  }
  std::expected<std::string, std::string> context(std::vector<std::string> paths, std::string key = "ws") {
    return secondmate_workspace_context(workspaces_, worker_request(std::move(paths), std::move(key)));
  }
  fs::path ws() const { return root_ / "ws"; }

  zelt::testing::ScopedTempDir root_;
  SecondmateWorkspaces workspaces_;
};

TEST_F(SecondmateContext, RefusesPathsOutsideTheRootAndFilesThatAreNoText) {
  write_file(root_ / "secret.txt", "outside");
  fs::create_symlink(root_ / "secret.txt", ws() / "escape.txt");
  fs::create_directories(ws() / "folder");
  write_file(ws() / "latin1.txt", "caf\xe9");
  const struct {
    std::vector<std::string> paths;
    std::string key;
    std::string error_start;
  } cases[] = {
      {{"escape.txt"}, "ws", "context path `escape.txt` escapes workspace"},
      {{"../secret.txt"}, "ws", "invalid context path `../secret.txt`"},
      {{"folder/../../secret.txt"}, "ws", "invalid context path `folder/../../secret.txt`"},
      {{"/etc/hostname"}, "ws", "invalid context path `/etc/hostname`"},
      {{"folder"}, "ws", "context path `folder` is not readable text: "},
      {{"latin1.txt"}, "ws", "context path `latin1.txt` is not readable text: stream did not contain valid UTF-8"},
      {{"nothing.txt"}, "ws", "context path `nothing.txt` unavailable: No such file or directory"},
      {{}, "gone", "workspace root unavailable: No such file or directory"},
      {{}, "other", "unknown workspace_key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error_start);
    const auto got = context(c.paths, c.key);
    ASSERT_FALSE(got) << *got;
    EXPECT_TRUE(got.error().starts_with(c.error_start)) << got.error();
  }
}

TEST_F(SecondmateContext, FilesShareOneBudgetAndAPathAfterItIsNotRead) {
  write_file(ws() / "big.txt", std::string(70'000, 'a'));
  write_file(ws() / "first.txt", std::string(60'000, 'b'));
  write_file(ws() / "second.txt", std::string(10'000, 'c'));
  const auto one = context({"big.txt", "../not-even-checked"});
  ASSERT_TRUE(one) << one.error();
  EXPECT_EQ(*one, "### Tree\n\n- big.txt\n- first.txt\n- second.txt\n\n### Files\n\n#### big.txt\n\n```text\n" +
                      std::string(65'536, 'a') + "\n```\n\n");
  const auto two = context({"first.txt", "second.txt"});
  ASSERT_TRUE(two) << two.error();
  EXPECT_NE(two->find("#### second.txt\n\n```text\n" + std::string(5'536, 'c') + "\n```\n\n"), std::string::npos);
  EXPECT_EQ(two->find(std::string(5'537, 'c')), std::string::npos);
}

TEST_F(SecondmateContext, CutsByCharactersAndMasksSecrets) {
  // Three-byte characters: the budget's remainder counts characters, the total counts bytes.
  std::string wide;
  for (int i = 0; i < 30'000; ++i) wide += "好";
  write_file(ws() / "wide.txt", wide);
  write_file(ws() / "tail.txt", std::string(1'000, 't'));
  write_file(ws() / "keys.json", R"({"dsn":"postgresql://app:S3cret@db:5432/x"})");
  write_file(ws() / "app.env", "API_KEY=plainvalue42\n");
  const auto got = context({"keys.json", "app.env", "wide.txt", "tail.txt"});
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->find("S3cret"), std::string::npos) << got->substr(0, 400);
  EXPECT_EQ(got->find("plainvalue42"), std::string::npos) << got->substr(0, 400);
  EXPECT_NE(got->find("#### keys.json\n\n```text\n{\"dsn\":\"{{secret:"), std::string::npos) << got->substr(0, 400);
  EXPECT_NE(got->find("#### app.env\n\n```text\nAPI_KEY="), std::string::npos);
  EXPECT_NE(got->find(wide + "\n```"), std::string::npos) << "the whole wide file fits in characters";
  EXPECT_EQ(got->find("#### tail.txt"), std::string::npos) << "90,000 bytes used the budget up";
}

TEST(SecondmateJobPrompt, PutsTheFieldsUnderTheirHeadingsWithoutAFinalLineFeed) {
  agent_org::SecondmateJobRequest r;
  r.org_id = "o";
  r.work_item_id = "w";
  r.role = "dev";
  r.agent = "coder";
  r.title = "T";
  r.goal = "G";
  r.acceptance = "A";
  r.instructions = "I";
  r.brief_markdown = "B";
  EXPECT_EQ(secondmate_job_prompt(r, ""),
            "# Secondmate job\n\n- org: o\n- work item: w\n- role: dev\n- agent: coder\n- title: T\n\n## Goal\nG\n\n"
            "## Acceptance\nA\n\n## Role instructions\nI\n\n## Brief\nB\n\n## Workspace context\n"
            "(no workspace context supplied)");
  EXPECT_TRUE(secondmate_job_prompt(r, "### Tree\n\n\n### Files\n\n").ends_with("context\n### Tree\n\n\n### Files\n\n"));
  EXPECT_EQ(kSecondmateSystemPrompt.size(), 312u);
  EXPECT_EQ(secondmate_workspace_context({}, worker_request({}, "")).value(), "");
}

// The worker writes its outcome only into a job that is still there and not cancelled; with the
// AI switched off (this binary's configuration) every job it runs fails before any model request.
TEST(SecondmateWorkerRun, RecordsItsOutcomeOnlyInALiveUncancelledJob) {
  SecondmateApiState state;
  const auto add = [&](const std::string& id) {
    SecondmateJobEntry entry;
    entry.status.job_id = id;
    entry.status.status = "queued";
    entry.cancel = base::make_cancel_flag();
    std::lock_guard lock(state.jobs->mu);
    return state.jobs->jobs.emplace(id, std::move(entry)).first->second.cancel;
  };
  const auto word = [&](const std::string& id) {
    std::lock_guard lock(state.jobs->mu);
    return state.jobs->jobs.at(id).status.status;
  };

  run_secondmate_job(state, "smjob-live", add("smjob-live"));
  EXPECT_EQ(word("smjob-live"), "failed");
  {
    std::lock_guard lock(state.jobs->mu);
    const auto& status = state.jobs->jobs.at("smjob-live").status;
    EXPECT_EQ(status.error, "AI is disabled or not configured");
    EXPECT_EQ(status.progress, "failed");
    EXPECT_FALSE(status.result);
    EXPECT_FALSE(status.updated_at.empty());
  }

  const auto cancelled = add("smjob-cancelled");
  cancelled->store(true);
  run_secondmate_job(state, "smjob-cancelled", cancelled);
  EXPECT_EQ(word("smjob-cancelled"), "queued") << "the cancel route settles a cancelled job, not the worker";

  run_secondmate_job(state, "smjob-pruned", base::make_cancel_flag());
  std::lock_guard lock(state.jobs->mu);
  EXPECT_FALSE(state.jobs->jobs.contains("smjob-pruned"));
}

}  // namespace
}  // namespace zelt::org_api
