#include "ai/tool_catalog/execute/file_backups.hpp"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/file_bytes.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;

class FileBackupsTest : public ::testing::Test {
 protected:
  FileBackupsTest() { fs::create_directories(root_); }

  void put(const fs::path& relative, std::string_view text) {
    const fs::path path = root_ / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read(const fs::path& path) const { return base::read_file_bytes(path).value().value_or(""); }
  std::vector<nlohmann::json> records() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(root_ / ".zelt-agent" / "changes.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::string record_line(std::size_t index) const {
    std::ifstream in(root_ / ".zelt-agent" / "changes.jsonl");
    std::string line;
    for (std::size_t i = 0; i <= index; ++i) std::getline(in, line);
    return line;
  }
  ChangeNote note(std::string summary, std::size_t replacements = 0) const {
    return ChangeNote{"write_file", std::move(summary), replacements,
                      [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); }};
  }
  fs::path backup_of(const fs::path& relative) const { return root_ / ".zelt-agent" / "backups" / relative; }

  zelt::testing::ScopedTempDir dir_;
  fs::path root_ = fs::canonical(dir_.path()) / "proj";
};

TEST_F(FileBackupsTest, OverwriteOfANewFileIsACreateWithoutBackupOrSizeBefore) {
  ASSERT_TRUE(write_overwrite(root_ / "a.txt", "hello", root_, note("全文覆写")));
  EXPECT_EQ(read(root_ / "a.txt"), "hello");
  // Keys in their fixed order; absent optional keys left out; the time in UTC.
  EXPECT_EQ(record_line(0), fmt::format(R"({{"ts":"2026-01-01T00:00:00Z","actor":"{}","tool":"write_file",)"
                                        R"("path":"a.txt","action":"create","summary":"全文覆写","bytes_after":5}})",
                                        change_actor()));
  EXPECT_FALSE(fs::exists(root_ / ".zelt-agent" / "backups"));
}

TEST_F(FileBackupsTest, OverwriteOfAnExistingFileBacksItUpUnderTheSameSubFolders) {
  put("src/deep/a.txt", "old text");
  ASSERT_TRUE(write_overwrite(root_ / "src/deep/a.txt", "new", root_, note("全文覆写")));
  EXPECT_EQ(read(backup_of("src/deep/a.txt")), "old text");
  const auto r = records().at(0);
  EXPECT_EQ(r["action"], "overwrite");
  EXPECT_EQ(r["path"], "src/deep/a.txt");
  EXPECT_EQ(r["bytes_before"], 8);
  EXPECT_EQ(r["bytes_after"], 3);
  EXPECT_EQ(r["backup_path"], ".zelt-agent/backups/src/deep/a.txt");
}

TEST_F(FileBackupsTest, PatchBacksUpByOccurrencesAndGitEntry) {
  struct Case {
    const char* name;
    bool git;
    std::size_t replacements;
    bool backup;
  };
  for (const Case& c : {Case{"one with .git", true, 1, false}, Case{"two with .git", true, 2, true},
                        Case{"one without .git", false, 1, true}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root_);
    put("f.txt", "x");
    if (c.git) fs::create_directories(root_ / ".git");
    ASSERT_TRUE(write_patch(root_ / "f.txt", "y", root_, note("片段替换 1 处", c.replacements)));
    EXPECT_EQ(fs::exists(backup_of("f.txt")), c.backup);
    const auto r = records().at(0);
    EXPECT_EQ(r["action"], "patch");
    EXPECT_EQ(r.contains("backup_path"), c.backup);
  }
}

TEST_F(FileBackupsTest, AppendCreatesAMissingFileThenAppendsWithoutBackups) {
  ASSERT_TRUE(write_append(root_ / "log.txt", "ab", root_, note("追加")));
  ASSERT_TRUE(write_append(root_ / "log.txt", "cd", root_, note("追加")));
  EXPECT_EQ(read(root_ / "log.txt"), "abcd");
  const auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0]["action"], "create");
  EXPECT_FALSE(r[0].contains("bytes_before"));
  EXPECT_EQ(r[1]["action"], "append");
  EXPECT_EQ(r[1]["bytes_before"], 2);
  EXPECT_EQ(r[1]["bytes_after"], 4);
  EXPECT_FALSE(fs::exists(root_ / ".zelt-agent" / "backups"));
}

TEST_F(FileBackupsTest, FilesOutsideTheRootOrWithoutARootGetNoRecord) {
  const fs::path outside = dir_.path() / "elsewhere.txt";
  ASSERT_TRUE(write_overwrite(outside, "1", root_, note("全文覆写")));
  ASSERT_TRUE(write_overwrite(root_ / "in.txt", "1", std::nullopt, note("全文覆写")));
  // A sibling whose name merely begins with the root's is outside.
  ASSERT_TRUE(write_overwrite(dir_.path() / "proj2" / "x.txt", "1", root_, note("全文覆写")));
  EXPECT_FALSE(fs::exists(root_ / ".zelt-agent"));
}

TEST_F(FileBackupsTest, AFailedChangeRecordLeavesTheWriteDoneWithTheErrorAsWarning) {
  // A file where the `.zelt-agent` folder should be makes the record fail.
  put(".zelt-agent", "not a folder");
  const auto done = write_append(root_ / "a.txt", "once", root_, note("追加"));
  ASSERT_TRUE(done) << done.error();
  ASSERT_TRUE(done->change_log_error);
  EXPECT_TRUE(done->change_log_error->starts_with("创建目录失败: ")) << *done->change_log_error;
  EXPECT_EQ(read(root_ / "a.txt"), "once");
}

TEST_F(FileBackupsTest, AFailedBackupLeavesTheFileUnchanged) {
  put("a.txt", "old");
  put(".zelt-agent/backups", "a file in the way");
  const auto done = write_overwrite(root_ / "a.txt", "new", root_, note("全文覆写"));
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().starts_with("创建备份目录失败: ")) << done.error();
  EXPECT_EQ(read(root_ / "a.txt"), "old");
}

TEST_F(FileBackupsTest, ListRestoreAndClear) {
  put("z.txt", "z1");
  put("a/b/c.txt", "c1");
  ASSERT_TRUE(write_overwrite(root_ / "z.txt", "z2", root_, note("全文覆写")));
  ASSERT_TRUE(write_overwrite(root_ / "a/b/c.txt", "c2", root_, note("全文覆写")));
  const auto listed = list_backups(root_);
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector<BackupEntry>{{"a/b/c.txt", "backups/a/b/c.txt", 2}, {"z.txt", "backups/z.txt", 2}}));

  // Blanks and several leading "./" are cleaned away; ".." and absolute paths are refused.
  EXPECT_EQ(restore_backup(root_, "  ././a/b/c.txt \n"), "已从备份恢复: a/b/c.txt");
  EXPECT_EQ(read(root_ / "a/b/c.txt"), "c1");
  EXPECT_TRUE(fs::exists(backup_of("a/b/c.txt")));
  for (const char* bad : {"../z.txt", "a/../../z.txt", "/etc/passwd"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(restore_backup(root_, bad));
    EXPECT_FALSE(clear_backups(root_, std::string(bad), false));
  }
  EXPECT_EQ(restore_backup(root_, "nope.txt"), std::unexpected(std::string("备份不存在: .zelt-agent/backups/nope.txt")));
  // A folder of the project that links elsewhere does not carry a restore out of the project.
  fs::create_directories(dir_.path() / "outside");
  fs::create_directory_symlink(dir_.path() / "outside", root_ / "linked");
  put(".zelt-agent/backups/linked/x.txt", "x");
  EXPECT_FALSE(restore_backup(root_, "linked/x.txt"));
  EXPECT_FALSE(fs::exists(dir_.path() / "outside" / "x.txt"));

  // The last backup of two nested folders takes both folders with it, never `backups`.
  EXPECT_EQ(clear_backups(root_, std::string("a/b/c.txt"), false), 1u);
  EXPECT_FALSE(fs::exists(backup_of("a")));
  EXPECT_TRUE(fs::exists(backup_of("z.txt")));
  EXPECT_EQ(clear_backups(root_, std::string("z.txt"), false), 1u);
  EXPECT_TRUE(fs::is_directory(root_ / ".zelt-agent" / "backups"));
  EXPECT_EQ(clear_backups(root_, std::nullopt, false),
            std::unexpected(std::string("请指定 path（单个文件）或 all=true（全部清理）")));
}

TEST_F(FileBackupsTest, ClearWithPathAndAllClearsEverything) {
  EXPECT_EQ(clear_backups(root_, std::nullopt, true), 0u);
  put(".zelt-agent/backups/a.txt", "1");
  put(".zelt-agent/backups/d/b.txt", "2");
  EXPECT_EQ(clear_backups(root_, std::string("a.txt"), true), 2u);
  EXPECT_FALSE(fs::exists(root_ / ".zelt-agent" / "backups"));
  EXPECT_EQ(list_backups(root_), std::vector<BackupEntry>{});
}

TEST(ChangeActor, IsTheExecutableNameWithoutExtension) {
  EXPECT_EQ(change_actor(), "zelt_tool_catalog_tests");
}

}  // namespace
}  // namespace zelt::tools
