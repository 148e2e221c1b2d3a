// A case's fresh workspace on real folders, and its "{{extra_root}}" expansion.
#include "ai/eval_replay/eval_workspace.hpp"

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::eval_replay {
namespace {

using zelt::testing::read_file;
using zelt::testing::ScopedTempDir;

TEST(EvalWorkspace, FixturesAreWrittenInByteOrderAndMayNotEscape) {
  ScopedTempDir root;
  const auto workspace = root.path() / "workspace";
  const struct {
    const char* name;
    std::map<std::string, std::string> fixtures;
    std::string error;                  // empty: written
    std::vector<std::string> present;   // relative paths that exist afterwards
    std::vector<std::string> absent;
  } cases[] = {
      {"a leading .. component", {{"../evil.txt", "x"}}, "fixture 路径不允许逃逸 workspace: ../evil.txt", {}, {"../evil.txt"}},
      {"a .. component inside", {{"a/../../evil.txt", "x"}}, "fixture 路径不允许逃逸 workspace: a/../../evil.txt", {},
       {"../evil.txt"}},
      {"an absolute path", {{"/tmp/zelt-evil.txt", "x"}}, "fixture 路径不允许逃逸 workspace: /tmp/zelt-evil.txt", {}, {}},
      {"a drive", {{"C:/x.txt", "x"}}, "fixture 路径不允许逃逸 workspace: C:/x.txt", {}, {"C:/x.txt"}},
      {"a leading . component", {{"./a.txt", "one"}}, "", {"a.txt"}, {}},
      {"a/ is written before b, so b is never reached", {{"b.txt", "x"}, {"a/../../evil", "x"}},
       "fixture 路径不允许逃逸 workspace: a/../../evil", {}, {"b.txt"}},
      {"fixtures before the bad one stay", {{"a/x.txt", "x"}, {"b/../../y", "y"}},
       "fixture 路径不允许逃逸 workspace: b/../../y", {"a/x.txt"}, {}},
      {"nested folders", {{"src/deep/m.rs", "fn main() {}"}, {"README.md", "说明"}}, "", {"src/deep/m.rs", "README.md"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto written = write_setup_files(workspace, c.fixtures);
    EXPECT_EQ(written ? std::string() : written.error().message, c.error);
    for (const auto& p : c.present) EXPECT_TRUE(std::filesystem::is_regular_file(workspace / p)) << p;
    for (const auto& p : c.absent) EXPECT_FALSE(std::filesystem::exists(workspace / p)) << p;
  }
  EXPECT_EQ(read_file(workspace / "README.md"), "说明");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "evil.txt"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/zelt-evil.txt"));
}

TEST(EvalWorkspace, ASecondPreparationRemovesWhatTheFirstRunLeft) {
  ScopedTempDir root;
  const auto workspace = root.path() / "workspace";
  ASSERT_TRUE(write_setup_files(workspace, {{"a.txt", "1"}}));
  zelt::testing::write_file(workspace / "src" / "left.rs", "from the run");
  ASSERT_TRUE(write_setup_files(workspace, {{"b.txt", "2"}}));
  EXPECT_FALSE(std::filesystem::exists(workspace / "a.txt"));
  EXPECT_FALSE(std::filesystem::exists(workspace / "src"));
  EXPECT_EQ(read_file(workspace / "b.txt"), "2");
  // A workspace that cannot be made names its folder.
  zelt::testing::write_file(root.path() / "file", "x");
  const auto blocked = write_setup_files(root.path() / "file" / "workspace", {});
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("创建 workspace 失败 " + (root.path() / "file" / "workspace").string() +
                                                  ": "))
      << blocked.error().message;
}

TEST(EvalWorkspace, ExtraRootIsExpandedInInputsAssertionValuesAndRules) {
  const auto read = evaluation::golden_trajectory_from_json(
      R"({"id":"x","name":"N","description":"D","config":{"eval_extra_authorized_root":true,"p":"{{extra_root}}"},)"
      R"("mock":[{"when":{"Contains":"{{extra_root}}"},"reply":{"Text":"{{extra_root}}/notes.md 已读"}},)"
      R"({"when":"Always","reply":{"ToolCall":{"name":"read_file","args":{"path":"{{extra_root}}/a","n":1}}}}],)"
      R"("steps":[{"kind":"UserMessage","input":"读 {{extra_root}}/a 和 {{eval_data}}",)"
      R"("assertions":[{"kind":"ToolArgContains","value":"{{extra_root}}"}]}],"expected":{"dod_passed":false}})");
  ASSERT_TRUE(read) << read.error().message;
  const auto copy = expand_extra_root(*read, "/r/extra-auth");
  EXPECT_EQ(copy.steps[0].input, "读 /r/extra-auth/a 和 {{eval_data}}");
  EXPECT_EQ(copy.steps[0].assertions[0].value, "/r/extra-auth");
  EXPECT_EQ(copy.mock[0].when, evaluation::MockWhen{evaluation::mock_when::Contains{"/r/extra-auth"}});
  EXPECT_EQ(copy.mock[0].reply, evaluation::MockReply{evaluation::mock_reply::Text{"/r/extra-auth/notes.md 已读"}});
  EXPECT_EQ(std::get<evaluation::mock_reply::ToolCall>(copy.mock[1].reply).args,
            nlohmann::json::parse(R"({"path":"/r/extra-auth/a","n":1})"));
  // The configuration overlay keeps its placeholder; the case it was copied from is unchanged.
  EXPECT_EQ(copy.config, read->config);
  EXPECT_EQ(read->steps[0].input, "读 {{extra_root}}/a 和 {{eval_data}}");
}

}  // namespace
}  // namespace zelt::eval_replay
