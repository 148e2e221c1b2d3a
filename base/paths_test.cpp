#include "base/paths.hpp"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/early_log_capture.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::base {
namespace {
using zelt::testing::write_file;
using zelt::testing::read_file;
namespace fs = std::filesystem;
using ::testing::ElementsAre;
using zelt::testing::EarlyLogCapture;
using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;

// A local application-data folder of its own, with ZELT_DATA_DIR as each test sets it.
class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override { EarlyLogCapture::instance().clear(); }

  fs::path app_data() const { return root_ / "appdata"; }
  fs::path default_data_dir() const { return app_data() / "zelt"; }

  ScopedTempDir root_;
  ScopedEnv xdg_{"XDG_DATA_HOME", (root_ / "appdata").string()};
  ScopedEnv data_dir_{"ZELT_DATA_DIR", std::nullopt};
};

TEST_F(PathsTest, DataDirFollowsTheOverrideOnlyWhenItCounts) {
  const struct {
    const char* name;
    std::optional<std::string> value;
    bool overridden;
    std::optional<std::string> expected;  // none: the default under the app-data folder
  } cases[] = {
      {"unset", std::nullopt, false, std::nullopt},
      {"trimmed", "  /srv/zelt data \t", true, "/srv/zelt data"},
      {"blank", "   ", false, std::nullopt},
      {"empty", "", false, std::nullopt},
      {"not UTF-8", "/srv/\xff\xfe", false, std::nullopt},
      {"relative kept as given", "rel/dir", true, "rel/dir"},
      {"ideographic space trimmed", "\u3000/srv/z\u3000", true, "/srv/z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("ZELT_DATA_DIR", c.value);
    EXPECT_EQ(data_dir_overridden(), c.overridden);
    fs::path expected = c.expected ? fs::path(*c.expected) : default_data_dir();
    EXPECT_EQ(data_dir(), expected);
    EXPECT_EQ(logs_dir(), expected / "logs");
    EXPECT_EQ(data_path("ai/tasks.json"), expected / "ai/tasks.json");
  }
}

TEST_F(PathsTest, TheProcessOverrideComesBeforeTheVariableAndLeavesItAlone) {
  ScopedEnv env("ZELT_DATA_DIR", "/srv/from-env");
  set_data_dir_override(fs::path("/srv/side"));
  EXPECT_TRUE(data_dir_overridden());
  EXPECT_EQ(data_dir(), fs::path("/srv/side"));
  EXPECT_TRUE(legacy_data_dirs().empty());
  EXPECT_STREQ(std::getenv("ZELT_DATA_DIR"), "/srv/from-env");
  set_data_dir_override(std::nullopt);
  EXPECT_EQ(data_dir(), fs::path("/srv/from-env"));
  {
    ScopedEnv unset("ZELT_DATA_DIR", std::nullopt);
    set_data_dir_override(fs::path("/srv/side"));
    EXPECT_TRUE(data_dir_overridden());
    EXPECT_EQ(std::getenv("ZELT_DATA_DIR"), nullptr);
    set_data_dir_override(std::nullopt);
    EXPECT_FALSE(data_dir_overridden());
    EXPECT_EQ(data_dir(), default_data_dir());
  }
}

TEST_F(PathsTest, EnsureDataDirCreatesMissingParents) {
  fs::path target = root_ / "a" / "b" / "data";
  ScopedEnv env("ZELT_DATA_DIR", target.string());
  ASSERT_TRUE(ensure_data_dir().has_value());
  EXPECT_TRUE(fs::is_directory(target));
}

TEST_F(PathsTest, LegacyPathsStripLeadingSeparatorsAndVanishUnderOverride) {
  EXPECT_THAT(legacy_data_paths("/\\/ai/memory/index.sqlite"),
              ElementsAre(app_data() / "pelora-zelt" / "ai/memory/index.sqlite",
                          app_data() / "zeltv0" / "ai/memory/index.sqlite"));
  EXPECT_TRUE(legacy_data_dirs().empty());  // neither folder exists
  fs::create_directories(app_data() / "zeltv0");
  write_file(app_data() / "pelora-zelt", "a file, not a folder");
  EXPECT_THAT(legacy_data_dirs(), ElementsAre(app_data() / "zeltv0"));

  ScopedEnv env("ZELT_DATA_DIR", (root_ / "data").string());
  EXPECT_TRUE(legacy_data_paths("ai").empty());
  EXPECT_TRUE(legacy_data_dirs().empty());
}

TEST_F(PathsTest, MigrationMergesOnlyTheFirstLegacyFolderAndKeepsExistingFiles) {
  fs::path first = app_data() / "pelora-zelt";
  fs::path second = app_data() / "zeltv0";
  write_file(first / "ai" / "tasks.json", "legacy tasks");
  write_file(first / "logs" / "deep" / "old.log", "old log");
  write_file(first / "app.json", "legacy prefs");
  write_file(second / "ai" / "config.json", "second config");
  write_file(second / "only-in-second.txt", "x");
  write_file(default_data_dir() / "app.json", "current prefs");

  migrate_legacy_data_dir();

  EXPECT_EQ(read_file(default_data_dir() / "ai" / "tasks.json"), "legacy tasks");
  EXPECT_EQ(read_file(default_data_dir() / "logs" / "deep" / "old.log"), "old log");
  EXPECT_EQ(read_file(default_data_dir() / "app.json"), "current prefs");
  EXPECT_FALSE(fs::exists(default_data_dir() / "only-in-second.txt"));
  EXPECT_FALSE(fs::exists(default_data_dir() / "ai" / "config.json"));

  auto log = EarlyLogCapture::instance().entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, "INFO");
  EXPECT_EQ(log[0].target, "paths");
  EXPECT_EQ(log[0].message, "已从 " + first.string() + " 合并数据到 " + default_data_dir().string());
}

TEST_F(PathsTest, MigrationStaysIdleOnceConfigExists) {
  write_file(app_data() / "pelora-zelt" / "ai" / "tasks.json", "legacy");
  write_file(default_data_dir() / "ai" / "config.json", "{}");
  migrate_legacy_config();
  EXPECT_FALSE(fs::exists(default_data_dir() / "ai" / "tasks.json"));
  EXPECT_TRUE(EarlyLogCapture::instance().entries().empty());
}

TEST_F(PathsTest, MigrationReportsAMergeFailureAtInfo) {
  fs::path legacy = app_data() / "pelora-zelt";
  write_file(legacy / "ai" / "tasks.json", "legacy");
  write_file(default_data_dir() / "ai", "a file where the legacy data has a folder");

  ensure_data_dir();  // the migration inside never fails towards its caller

  auto log = EarlyLogCapture::instance().entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].level, "INFO");
  EXPECT_THAT(log[0].message, ::testing::StartsWith("从 " + legacy.string() + " 迁移到 " +
                                                    default_data_dir().string() + " 失败: "));
  EXPECT_GT(log[0].message.size(), std::string("从  迁移到  失败: ").size() +
                                       legacy.string().size() + default_data_dir().string().size());
}

TEST_F(PathsTest, ConfigIsCopiedFromALaterLegacyFolderWhenTheFirstHasNone) {
  fs::path first = app_data() / "pelora-zelt";
  fs::path second = app_data() / "zeltv0";
  write_file(first / "notes.txt", "n");
  write_file(second / "ai" / "config.json", "{\"from\":\"zeltv0\"}");

  migrate_legacy_config();

  fs::path target = default_data_dir() / "ai" / "config.json";
  EXPECT_EQ(read_file(target), "{\"from\":\"zeltv0\"}");
  EXPECT_EQ(read_file(default_data_dir() / "notes.txt"), "n");
  auto log = EarlyLogCapture::instance().entries();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].message,
            "已从 " + (second / "ai" / "config.json").string() + " 迁移配置到 " + target.string());
}

TEST_F(PathsTest, OverrideKeepsLegacyFoldersUntouched) {
  write_file(app_data() / "pelora-zelt" / "ai" / "config.json", "legacy");
  fs::path data = root_ / "override";
  ScopedEnv env("ZELT_DATA_DIR", data.string());
  migrate_legacy_config();
  ASSERT_TRUE(ensure_data_dir().has_value());
  EXPECT_TRUE(fs::is_empty(data));
  EXPECT_TRUE(EarlyLogCapture::instance().entries().empty());
}

// The configuration's legacy copy is taken once for each data directory: a second directory in
// the same process (another application-data folder here) still gets its own.
TEST_F(PathsTest, ConfigMigrationRunsOnceForEachDataDirectory) {
  write_file(app_data() / "pelora-zelt" / "ai" / "config.json", "first");
  migrate_legacy_config();
  const fs::path first_target = default_data_dir() / "ai" / "config.json";
  EXPECT_EQ(read_file(first_target), "first");
  fs::remove(first_target);
  migrate_legacy_config();  // done for this directory: a removed configuration stays removed
  EXPECT_FALSE(fs::exists(first_target));

  const fs::path other_app_data = root_ / "other-appdata";
  ScopedEnv other_xdg("XDG_DATA_HOME", other_app_data.string());
  write_file(other_app_data / "zeltv0" / "ai" / "config.json", "second");
  EXPECT_EQ(data_dir(), other_app_data / "zelt");
  EXPECT_EQ(ai_config_path(), other_app_data / "zelt" / "ai" / "config.json");
  migrate_legacy_config();
  EXPECT_EQ(read_file(other_app_data / "zelt" / "ai" / "config.json"), "second");
  EXPECT_FALSE(fs::exists(first_target));
}

TEST(MergeMissingFilesTest, CopiesOnlyWhatIsMissingAndStopsAtTheFirstError) {
  ScopedTempDir dir;
  write_file(dir / "src" / "a.txt", "new a");
  write_file(dir / "src" / "sub" / "b.txt", "new b");
  write_file(dir / "dst" / "a.txt", "old a");
  ASSERT_TRUE(merge_missing_files(dir / "src", dir / "dst").has_value());
  EXPECT_EQ(read_file(dir / "dst" / "a.txt"), "old a");
  EXPECT_EQ(read_file(dir / "dst" / "sub" / "b.txt"), "new b");

  auto missing = merge_missing_files(dir / "nowhere", dir / "dst");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

}  // namespace
}  // namespace zelt::base
