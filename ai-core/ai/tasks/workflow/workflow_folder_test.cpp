// The stored workflows: which files are listed and which one a name loads.
#include "ai/tasks/workflow/workflow_folder.hpp"

#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"

namespace zelt::tasks {
namespace {

constexpr const char* kFolderValidJson = R"({"id":"","nodes":[{"id":"n","agent_id":"coder","task":"t"}]})";

class WorkflowFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove_all(workflows_dir());
    std::filesystem::create_directories(workflows_dir());
  }
  void put(std::string_view name, std::string_view text) { zelt::testing::write_file(workflows_dir() / name, text); }
};

TEST_F(WorkflowFolderTest, ListsEachNameOnceForTheThreeLowerCaseExtensions) {
  put("a.yaml", "id: a");
  put("a.json", kFolderValidJson);
  put("b.yml", "id: b");
  put("A.YAML", "id: A");
  put("c.Json", "{}");
  put("notes.txt", "x");
  std::filesystem::create_directory(workflows_dir() / "x.yaml");
  EXPECT_EQ(list_workflow_files(), (std::vector<std::string>{"a", "b"}));
  std::filesystem::remove_all(workflows_dir());
  EXPECT_TRUE(list_workflow_files().empty());
}

TEST_F(WorkflowFolderTest, TheFirstExistingFileIsReadEvenWhenBroken) {
  put("a.yaml", "id: [unclosed");
  put("a.json", kFolderValidJson);
  const auto broken = load_workflow("a");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().message.starts_with("YAML 解析失败: ")) << broken.error().message;

  // A folder named x.yaml is passed over; x.json's text that begins with "{" is read as JSON, and
  // its empty id becomes the name.
  std::filesystem::create_directory(workflows_dir() / "x.yaml");
  put("x.json", "\n\n  " + std::string(kFolderValidJson));
  const auto loaded = load_workflow("x");
  ASSERT_TRUE(loaded) << loaded.error().message;
  EXPECT_EQ(loaded->id, "x");
  EXPECT_EQ(loaded->nodes.at(0).agent_id, "coder");

  put("y.yaml", "{id: y, nodes: []}");
  EXPECT_TRUE(load_workflow("y").error().message.starts_with("JSON 解析失败: "));
  put("empty.yml", "");
  EXPECT_TRUE(load_workflow("empty").error().message.starts_with("YAML 解析失败: "));
  put("latin.yaml", "id: \xff\xfe");
  EXPECT_TRUE(load_workflow("latin").error().message.starts_with("读取工作流 `latin` 失败: "));
}

// A name with a separator or a parent reference never reaches another folder: it is not found.
TEST_F(WorkflowFolderTest, NamesThatAreNoFileNamesAreNotFound) {
  zelt::testing::write_file(workflows_dir().parent_path() / "outside.yaml", "id: outside");
  put("sub/inner.yaml", "id: inner");
  for (const std::string name : {"../outside", "..\\outside", "sub/inner", "..", "missing"}) {
    SCOPED_TRACE(name);
    const auto loaded = load_workflow(name);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().message,
              "未找到工作流 `" + name + "`（请在 " + workflows_dir().string() + " 放置 " + name + ".yaml）");
  }
}

TEST(WorkflowFileStem, OneHyphenPerCharacterAndNeverAPath) {
  const struct {
    std::string id;
    std::string stem;
  } cases[] = {{"中文 ab", "---ab"}, {"", "workflow"}, {"build_2-x", "build_2-x"},
               {"../etc/passwd", "---etc-passwd"}, {"..", "--"}, {"a.yaml", "a-yaml"}, {"\xff", "-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string stem = workflow_file_stem(c.id);
    EXPECT_EQ(stem, c.stem);
    EXPECT_EQ((workflows_dir() / stem).parent_path(), workflows_dir());
  }
}

TEST_F(WorkflowFolderTest, FindPrefersYamlThenYmlThenJsonAndSkipsFolders) {
  EXPECT_FALSE(find_workflow_file("w"));
  std::filesystem::create_directory(workflows_dir() / "w.yaml");
  put("w.json", "{}");
  EXPECT_EQ(find_workflow_file("w"), workflows_dir() / "w.json");
  put("w.yml", "id: w");
  EXPECT_EQ(find_workflow_file("w"), workflows_dir() / "w.yml");
  std::filesystem::remove(workflows_dir() / "w.yaml");
  put("w.yaml", "id: w");
  EXPECT_EQ(find_workflow_file("w"), workflows_dir() / "w.yaml");
  put("--.yaml", "id: x");
  EXPECT_EQ(find_workflow_file("中文"), workflows_dir() / "--.yaml");
}

}  // namespace
}  // namespace zelt::tasks
