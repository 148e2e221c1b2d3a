#include "agent/core/update/healthy_start.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_test_support.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file_text;

class HealthyStart : public testing::UpdateTest {
 protected:
  fs::path state() const { return update_state_dir(); }
  fs::path root = data_.path() / "install-root";
  zelt::testing::ScopedEnv root_env{"PELORA_INSTALL_ROOT", root.string()};

  std::uint64_t starts_of(std::string_view file) {
    return nlohmann::json::parse(read_file_text(state() / "health" / file))["starts"].get<std::uint64_t>();
  }
  void make_layout(std::initializer_list<const char*> versions, const char* current) {
    write_file_text(root / "install.json", "{}");
    write_file_text(root / std::string(kInstallLauncherName), "#!/bin/sh\n");
    for (const char* v : versions) write_file_text(root / "versions" / v / "zelt-agent", v);
    write_file_text(root / "current.txt", std::string("versions/") + current);
    write_file_text(root / "previous.txt", "versions/1.0");
  }
  void write_rollback(const std::string& version, const std::string& status, const fs::path& backup) {
    nlohmann::json r;
    r["version"] = version;
    r["backup"] = backup.string();
    r["status"] = status;
    write_file_text(state() / "rollback.json", r.dump());
  }
};

TEST_F(HealthyStart, CountsTheStartsOfAVersion) {
  ASSERT_TRUE(record_startup("1.0"));
  EXPECT_EQ(starts_of("1.0.json"), 1u);
  const auto record = nlohmann::json::parse(read_file_text(state() / "health" / "1.0.json"));
  EXPECT_EQ(record["version"], "1.0");
  EXPECT_EQ(record["pid"].get<int>(), ::getpid());
  EXPECT_THAT(read_file_text(state() / "health" / "1.0.json"), ::testing::StartsWith("{\"pid\":"));
  ASSERT_TRUE(record_startup("1.0"));
  EXPECT_EQ(starts_of("1.0.json"), 2u);

  // Two versions sharing one sanitised name reset each other's count.
  ASSERT_TRUE(record_startup("1.0/a"));
  ASSERT_TRUE(record_startup("1.0/a"));
  EXPECT_EQ(starts_of("1.0_a.json"), 2u);
  ASSERT_TRUE(record_startup("1.0?a"));
  EXPECT_EQ(starts_of("1.0_a.json"), 1u);

  for (const char* broken : {"not json", R"({"version":"2.0","starts":-3})", R"({"version":"2.0","starts":1.5})"}) {
    SCOPED_TRACE(broken);
    write_file_text(state() / "health" / "2.0.json", broken);
    ASSERT_TRUE(record_startup("2.0"));
    EXPECT_EQ(starts_of("2.0.json"), 1u);
  }
  write_file_text(state() / "health" / "2.0.json", R"({"version":"2.0","starts":18446744073709551615})");
  ASSERT_TRUE(record_startup("2.0"));
  EXPECT_EQ(starts_of("2.0.json"), UINT64_MAX);
}

TEST_F(HealthyStart, AWatchedVersionRetiresItsRollbackRecordAndBackup) {
  const fs::path backup = state() / "backup-1.0.20";
  write_file_text(backup / "zelt-agent", "old");
  const struct {
    const char* name;
    std::string version;
    std::string status;
    bool retired;
  } cases[] = {
      {"other status", "1.0.21", "rolled_back", false},
      {"other version", "1.0.22", "watching", false},
      {"watched", "1.0.21", "watching", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_rollback(c.version, c.status, backup);
    write_file_text(state() / "launch-state.json", "{}");
    confirm_healthy_start("1.0.21");
    EXPECT_EQ(fs::exists(state() / "rollback.json"), !c.retired);
    EXPECT_EQ(fs::exists(backup), !c.retired);
    EXPECT_FALSE(fs::exists(state() / "launch-state.json"));
  }
}

TEST_F(HealthyStart, ABackupOutsideOurFoldersIsNeverDeleted) {
  const fs::path elsewhere = data_.path() / "users-documents";
  write_file_text(elsewhere / "precious.txt", "keep");
  for (const fs::path& backup : {elsewhere, state() / ".." / ".." / "users-documents"}) {
    SCOPED_TRACE(backup.string());
    write_rollback("1.0.21", "watching", backup);
    confirm_healthy_start("1.0.21");
    EXPECT_EQ(read_file_text(elsewhere / "precious.txt"), "keep");
    EXPECT_FALSE(fs::exists(state() / "rollback.json"));
  }
}

TEST_F(HealthyStart, PackagesArePrunedOnlyWithARecord) {
  for (const char* f : {"1.0.tar", "1.1.tar", "notes.txt"}) write_file_text(state() / "packages" / f, f);
  write_file_text(state() / "rollback.json", R"({"version":"1.1","status":"watching"})");  // no backup: no record
  write_file_text(state() / "launch-state.json", "{}");
  confirm_healthy_start("1.1");
  EXPECT_TRUE(fs::exists(state() / "packages" / "1.0.tar"));
  EXPECT_FALSE(fs::exists(state() / "launch-state.json"));
  EXPECT_FALSE(read_rollback_record());

  write_rollback("0.9", "watching", state() / "none");
  confirm_healthy_start("1.1");
  EXPECT_FALSE(fs::exists(state() / "packages" / "1.0.tar"));
  EXPECT_TRUE(fs::exists(state() / "packages" / "1.1.tar"));
  EXPECT_TRUE(fs::exists(state() / "packages" / "notes.txt"));
  EXPECT_TRUE(fs::exists(state() / "rollback.json"));
}

TEST_F(HealthyStart, TheSecondStartRemovesTheOlderInstallVersions) {
  make_layout({"1.0", "1.1", "1.2", ".old", ".staging-1.3-1"}, "1.2");
  write_file_text(root / "versions" / "0.9", "a plain file");
  ASSERT_TRUE(record_startup("1.2"));
  EXPECT_TRUE(fs::exists(root / "versions" / "1.0"));  // the first start touches nothing
  ASSERT_TRUE(record_startup("1.2"));
  EXPECT_FALSE(fs::exists(root / "versions" / "1.0"));
  EXPECT_FALSE(fs::exists(root / "versions" / "1.1"));
  EXPECT_TRUE(fs::exists(root / "versions" / "1.2"));
  EXPECT_TRUE(fs::exists(root / "versions" / ".old"));
  EXPECT_TRUE(fs::exists(root / "versions" / ".staging-1.3-1"));
  EXPECT_TRUE(fs::exists(root / "versions" / "0.9"));
  EXPECT_FALSE(fs::exists(root / "previous.txt"));
}

TEST_F(HealthyStart, NothingIsRemovedWhenTheLayoutNamesAnotherVersion) {
  make_layout({"1.0", "1.2"}, "1.0");
  ASSERT_TRUE(record_startup("1.2"));
  ASSERT_TRUE(record_startup("1.2"));
  EXPECT_TRUE(fs::exists(root / "versions" / "1.0"));
  EXPECT_TRUE(fs::exists(root / "previous.txt"));
  EXPECT_EQ(cleanup_old_versions(data_.path() / "nowhere", "1.2").error().message,
            "read " + (data_.path() / "nowhere" / "versions").string() + ": No such file or directory");
}

}  // namespace
}  // namespace zelt::core
