// The project instruction file on real files in a temporary project: which file wins, the byte cut
// at a character boundary with its note, and the path questions of the tool side.
#include "ai/session/project_instructions.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

namespace fs = std::filesystem;

class ProjectInstructions : public ::testing::Test {
 protected:
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream out(root() / name, std::ios::binary);
    out << bytes;
  }
  const fs::path& root() const { return dir_.path(); }

 private:
  zelt::testing::ScopedTempDir dir_;
};

std::string cut_note(std::size_t removed) {
  return "\n\n> 注：项目指令文件过大，已截断 " + std::to_string(removed) +
         " 字节（上限 24KB）。需要完整内容请用 read_file 读取该文件，或精简它。";
}

TEST_F(ProjectInstructions, FirstFileWithTextWinsAndComesUntrimmed) {
  EXPECT_EQ(load_project_instructions(std::nullopt), std::nullopt);
  EXPECT_EQ(load_project_instructions(root()), std::nullopt);

  write("AGENT.md", "legacy rules\n");
  EXPECT_EQ(load_project_instructions(root()), "legacy rules\n");
  write("CLAUDE.md", "  claude rules\n");
  EXPECT_EQ(load_project_instructions(root()), "  claude rules\n");
  // A blank AGENTS.md falls through to CLAUDE.md.
  write("AGENTS.md", " \n\t\u3000\n");
  EXPECT_EQ(load_project_instructions(root()), "  claude rules\n");
  write("AGENTS.md", "agents rules");
  EXPECT_EQ(load_project_instructions(root()), "agents rules");
}

TEST_F(ProjectInstructions, UnreadableFileIsSkipped) {
  fs::create_directory(root() / "AGENTS.md");
  write("CLAUDE.md", "claude rules");
  EXPECT_EQ(load_project_instructions(root()), "claude rules");
}

TEST_F(ProjectInstructions, InvalidUtf8IsReplacedSoTheTextCanTravel) {
  write("AGENTS.md", "rules \xff end");
  EXPECT_EQ(load_project_instructions(root()), "rules \xEF\xBF\xBD end");
}

TEST_F(ProjectInstructions, LargeFileIsCutAtACharacterBoundaryWithItsNote) {
  // Each file is `fill` bytes of "a" followed by `tail`; what comes back is `kept` of the "a"s and
  // `kept_tail`, then the note naming `removed` bytes when that is not zero.
  const struct {
    const char* name;
    std::size_t fill;
    const char* tail;
    std::size_t kept;
    const char* kept_tail;
    std::size_t removed;
  } cases[] = {
      {"exactly the limit", 24576, "", 24576, "", 0},
      {"one byte over", 24577, "", 24576, "", 1},
      // "é" takes bytes 24575 and 24576: cutting at 24576 would split it.
      {"two-byte character across the limit", 24575, "é", 24575, "", 2},
      {"three-byte character across the limit", 24575, "中", 24575, "", 3},
      {"character ending at the limit", 24573, "中b", 24573, "中", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write("AGENTS.md", std::string(c.fill, 'a') + c.tail);
    std::string expected = std::string(c.kept, 'a') + c.kept_tail;
    if (c.removed != 0) expected += cut_note(c.removed);
    EXPECT_EQ(load_project_instructions(root()), expected);
  }
  // The two-byte case is a file of 24577 bytes.
  EXPECT_EQ(std::string_view("é").size(), 2u);
}

TEST_F(ProjectInstructions, InstructionFileExists) {
  EXPECT_FALSE(project_instruction_file_exists(root()));
  write("AGENTS.md", "");
  EXPECT_FALSE(project_instruction_file_exists(root()));
  fs::create_directory(root() / "CLAUDE.md");
  EXPECT_FALSE(project_instruction_file_exists(root()));
  write("AGENT.md", "x");
  EXPECT_TRUE(project_instruction_file_exists(root()));
  EXPECT_FALSE(project_instruction_file_exists(root() / "missing"));
}

TEST(ProjectInstructionPaths, InstructionFileNames) {
  const struct {
    const char* path;
    bool expected;
  } cases[] = {
      {"AGENTS.md", true},           {"/work/p/CLAUDE.md", true}, {"docs\\AGENT.md", true},
      {"sub/dir/AGENTS.md", true},   {"agents.md", false},        {"AGENTS.md.bak", false},
      {"AGENTS.md/", false},         {"MY_AGENTS.md", false},     {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_project_instruction_path(c.path), c.expected);
  }
}

TEST_F(ProjectInstructions, PathsTouchingTheRoot) {
  fs::create_directory(root() / "src");
  const std::string inside = (root() / "src" / "main.cpp").string();
  const std::string sibling = root().string() + "-other/file.txt";
  const struct {
    const char* name;
    std::vector<std::string> paths;
    bool expected;
  } cases[] = {
      {"no paths", {}, false},
      {"absolute inside", {inside}, true},
      {"relative from the root", {"src/new_file.cpp"}, true},
      {"the root itself", {root().string()}, true},
      {"outside", {"/definitely/elsewhere/x.txt"}, false},
      {"a sibling sharing the prefix", {sibling}, false},
      {"leaving through ..", {"../escape.txt"}, false},
      {"one of several inside", {"/definitely/elsewhere/x.txt", "README.md"}, true},
      {"an empty path", {""}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(touches_project_root(c.paths, root()), c.expected);
  }
  // A root reached through a symbolic link holds the files of its target.
  const fs::path link = root().string() + "-link";
  fs::create_directory_symlink(root(), link);
  const std::vector<std::string> through_target = {inside};
  EXPECT_TRUE(touches_project_root(through_target, link));
  fs::remove(link);
}

}  // namespace
}  // namespace zelt::session
