#include "ai/secret_guard/vault_operations.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <nlohmann/json.hpp>

#include "ai/secret_guard/test_support.hpp"
#include "ai/secret_guard/vault_lock_file.hpp"

namespace zelt::secret_guard {
namespace {

using namespace std::chrono_literals;
using testing::LogWatch;
using testing::read_file;
using testing::write_file;

constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;

base::WallTime at(std::int64_t secs) { return base::WallTime(std::chrono::seconds(secs)); }

VaultEntry op_entry(std::string id, std::string source = "detected", std::string created = "1700000000",
                 std::string last_hit = "", std::string kind = "token") {
  VaultEntry e;
  e.id = std::move(id);
  e.value = "value-of-" + e.id;
  e.kind = std::move(kind);
  e.source = std::move(source);
  e.created_at = std::move(created);
  e.last_hit_at = std::move(last_hit);
  return e;
}

class VaultOperationsTest : public testing::VaultTest {
 protected:
  void write_vault(const std::vector<VaultEntry>& entries, std::vector<VaultFileEntry> extra = {}) {
    auto files = to_vault_file_entries(entries);
    files.insert(files.end(), extra.begin(), extra.end());
    write_file(vault_file(), vault_entries_to_json(files));
  }
  std::vector<std::string> ids() {
    std::vector<std::string> out;
    for (const auto& e : list_vault_entries()) out.push_back(e.id);
    return out;
  }
  std::vector<std::string> archive_ids() {
    std::vector<std::string> out;
    for (const auto& e : nlohmann::json::parse(read_file(secret_vault_archive_path()))) out.push_back(e["id"]);
    return out;
  }
  static VaultFileEntry sealed(std::string id, std::string kind, std::string source) {
    VaultFileEntry f;
    f.id = std::move(id);
    f.kind = std::move(kind);
    f.source = std::move(source);
    f.created_at = "1";
    f.value_enc = "zeltv0_enc$" + std::string(40, 'A');
    return f;
  }
};

TEST_F(VaultOperationsTest, ReadsAndEditsEntriesById) {
  write_vault({op_entry("sg_a", "manual"), op_entry("sg_b")});
  EXPECT_EQ(vault_get_by_id("sg_b"), "value-of-sg_b");
  EXPECT_EQ(vault_get_by_id("sg_z"), std::nullopt);
  EXPECT_FALSE(vault_lookup_value("sg_a")->ai_usable);

  EXPECT_TRUE(vault_set_note("sg_a", "  spaced note "));
  EXPECT_TRUE(vault_set_username("sg_a", "alice"));
  EXPECT_TRUE(vault_set_category("sg_a", "  work \n"));
  EXPECT_TRUE(vault_set_ai_usable("sg_a", true));
  for (auto* edit : {+[] { return vault_set_note("sg_z", "x"); }, +[] { return vault_set_username("sg_z", "x"); },
                     +[] { return vault_set_category("sg_z", "x"); }, +[] { return vault_set_ai_usable("sg_z", true); }})
    EXPECT_FALSE(edit());
  unload_secret_vault();  // what follows comes from the file
  const auto listed = list_vault_entries();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].note, "  spaced note ");
  EXPECT_EQ(listed[0].username, "alice");
  EXPECT_EQ(listed[0].category, "work");
  EXPECT_TRUE(listed[0].ai_usable);
  EXPECT_EQ(vault_lookup_value("sg_a")->value, "value-of-sg_a");

  const auto exported = list_vault_export_entries();
  ASSERT_EQ(exported.size(), 2u);
  EXPECT_EQ(exported[0].value, "value-of-sg_a");
  EXPECT_EQ(exported[0].username, "alice");
}

TEST_F(VaultOperationsTest, AiNotesAppendBelowOrReplace) {
  write_vault({op_entry("sg_a"), op_entry("sg_b")});
  const struct {
    const char* before;
    const char* text;
    bool replace;
    const char* after;
  } cases[] = {
      {"", "first", false, "[AI] first"},
      {"   ", "first", false, "[AI] first"},
      {"user note  \n", "second", false, "user note\n[AI] second"},
      {"user note", "only", true, "[AI] only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ASSERT_TRUE(vault_set_note("sg_a", c.before));
    ASSERT_TRUE(vault_append_ai_note("sg_a", c.text, c.replace));
    EXPECT_EQ(list_vault_entries()[0].note, c.after);
  }
  EXPECT_EQ(vault_append_ai_note("sg_z", "x", false).error().message, "未找到条目 sg_z");
}

TEST_F(VaultOperationsTest, BatchDeletionsReachUndecryptableEntriesToo) {
  const struct {
    const char* name;
    VaultDeleteSelector selector;
    std::size_t removed;
    std::vector<std::string> left;
  } cases[] = {
      {"all", DeleteAll{}, 5, {}},
      {"detected", DeleteDetected{}, 3, {"sg_a", "sg_u2"}},
      {"ids", DeleteIds{{"sg_a", "sg_u1", "sg_zz"}}, 2, {"sg_b", "sg_c", "sg_u2"}},
      {"kind", DeleteKind{"password"}, 2, {"sg_a", "sg_b", "sg_u2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    unload_secret_vault();
    write_vault({op_entry("sg_a", "manual"), op_entry("sg_b"), op_entry("sg_c", "detected", "1", "", "password")},
                {sealed("sg_u1", "password", "detected"), sealed("sg_u2", "token", "manual")});
    EXPECT_EQ(vault_delete_entries(c.selector), c.removed);
    // Gone from the file too, although the disk copy held them at the save.
    std::vector<std::string> on_disk;
    for (const auto& e : nlohmann::json::parse(read_file(vault_file()))) on_disk.push_back(e["id"]);
    EXPECT_EQ(on_disk, c.left);
  }
  EXPECT_EQ(vault_delete_entries(DeleteKind{"nothing"}), 0u);
  EXPECT_FALSE(vault_delete_entry("sg_nothing"));
}

TEST_F(VaultOperationsTest, HitsCountUpToTheMaximumAndReachTheFileWithTheNextSave) {
  auto full = op_entry("sg_full");
  full.hit_count = std::numeric_limits<std::uint64_t>::max();
  write_vault({op_entry("sg_a"), full, op_entry("sg_b")});
  vault_record_hits({"sg_a", "sg_full"}, "1750000000");
  vault_record_hits({"sg_a"}, "1750000001");
  const auto listed = list_vault_entries();
  EXPECT_EQ(listed[0].hit_count, 2u);
  EXPECT_EQ(listed[0].last_hit_at, "1750000001");
  EXPECT_EQ(listed[1].hit_count, std::numeric_limits<std::uint64_t>::max());  // file order: sg_a, sg_full, sg_b
  EXPECT_EQ(listed[2].hit_count, 0u);
  EXPECT_EQ(nlohmann::json::parse(read_file(vault_file()))[0]["hit_count"], 0) << "hits alone are not saved";
  vault_set_note("sg_b", "save");
  EXPECT_EQ(nlohmann::json::parse(read_file(vault_file()))[0]["hit_count"], 2);
}

TEST_F(VaultOperationsTest, MayContainKnownValueLooksAtTheFirstFiveBytes) {
  auto chinese = op_entry("sg_c");
  chinese.value = "密码很长的值";  // byte 5 lies inside the second character
  write_vault({op_entry("sg_a"), chinese});
  EXPECT_TRUE(vault_may_contain_known_value("text with value and more"));  // "value" of "value-of-sg_a"
  EXPECT_FALSE(vault_may_contain_known_value("text with valu"));
  EXPECT_FALSE(vault_may_contain_known_value("密码很长"));
  EXPECT_TRUE(vault_may_contain_known_value("…密码很长的值…"));
  EXPECT_TRUE(vault_redaction_forms()->size() > 0);
}

TEST_F(VaultOperationsTest, AgingArchivesLongUnusedDetectedEntries) {
  const auto ago = [](std::int64_t days) { return std::to_string(kNow - days * kDay); };
  write_vault({op_entry("sg_hit31", "detected", ago(100), ago(31)), op_entry("sg_new31", "detected", ago(31)),
               op_entry("sg_hit29", "detected", ago(100), ago(29)), op_entry("sg_badhit", "detected", ago(100), "soon"),
               op_entry("sg_spaced", "detected", " " + ago(100)), op_entry("sg_manual", "manual", ago(100))});
  LogWatch log;
  EXPECT_EQ(archive_stale_detected_entries(0, at(kNow)), 0u) << "0 days: aging is off";
  EXPECT_EQ(archive_stale_detected_entries(30, at(kNow)), 2u);
  EXPECT_EQ(ids(), (std::vector<std::string>{"sg_badhit", "sg_hit29", "sg_manual", "sg_spaced"}));
  EXPECT_EQ(archive_ids(), (std::vector<std::string>{"sg_hit31", "sg_new31"}));
  EXPECT_EQ(testing::file_mode(secret_vault_archive_path()), 0600u);
  EXPECT_TRUE(log.contains("金库老化：2 条自动检测条目长期未用，已归档到 " + secret_vault_archive_path().string() +
                           "（不删除，可查回）"));
  // The archive grows; what was in it stays.
  EXPECT_EQ(archive_stale_detected_entries(1, at(kNow)), 1u);
  EXPECT_EQ(archive_ids(), (std::vector<std::string>{"sg_hit31", "sg_new31", "sg_hit29"}));
  EXPECT_EQ(archive_stale_detected_entries(std::numeric_limits<std::uint64_t>::max(), at(kNow)), 0u);
}

TEST_F(VaultOperationsTest, AgingKeepsEntriesWhenTheArchiveCannotTakeThem) {
  write_vault({op_entry("sg_old", "detected", "1000")});
  const struct {
    const char* name;
    std::function<void()> damage;
    const char* warning;
  } cases[] = {
      {"unparsable archive", [] { write_file(secret_vault_archive_path(), "[{\"id\":"); },
       "金库归档无法解析，本轮不归档（条目保留在金库）: "},
      {"unreadable archive", [] { std::filesystem::create_directories(secret_vault_archive_path() / "folder"); },
       "金库归档读取失败，本轮不归档（条目保留在金库）: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.damage();
    LogWatch log;
    EXPECT_EQ(archive_stale_detected_entries(30, at(kNow)), 0u);
    EXPECT_TRUE(log.contains(c.warning));
    EXPECT_EQ(ids(), std::vector<std::string>{"sg_old"});
    std::filesystem::remove_all(secret_vault_archive_path());
  }
  EXPECT_EQ(archive_stale_detected_entries(30, at(kNow)), 1u);
  EXPECT_TRUE(ids().empty());
}

// The archive is read, extended and written under the vault's lock guard: while another process
// holds it, nothing is archived and nothing leaves the vault; afterwards both processes' entries
// are in the archive.
TEST_F(VaultOperationsTest, AgingWritesTheArchiveOnlyUnderTheVaultLockGuard) {
  write_vault({op_entry("sg_first", "detected", "1000")});
  ASSERT_EQ(archive_stale_detected_entries(30, at(kNow)), 1u);
  write_vault({op_entry("sg_old", "detected", "1000")});
  VaultLockTimings quick;
  quick.wait_limit = std::chrono::milliseconds(20);
  set_vault_lock_timings(quick);
  {
    const auto held = take_vault_lock_guard(vault_file(), std::chrono::milliseconds(0));
    ASSERT_TRUE(held.has_value());
    LogWatch log;
    EXPECT_EQ(archive_stale_detected_entries(30, at(kNow)), 0u);
    EXPECT_TRUE(log.contains("金库归档正被另一个进程写入，本轮不归档（条目保留在金库）: " +
                             secret_vault_archive_path().string()));
    EXPECT_EQ(ids(), std::vector<std::string>{"sg_old"});
    EXPECT_EQ(archive_ids(), std::vector<std::string>{"sg_first"});
  }
  EXPECT_EQ(archive_stale_detected_entries(30, at(kNow)), 1u);
  EXPECT_EQ(archive_ids(), (std::vector<std::string>{"sg_first", "sg_old"}));
  EXPECT_TRUE(ids().empty());
}

TEST_F(VaultOperationsTest, MaintenanceRunsAgingAtMostHourly) {
  write_vault({op_entry("sg_old", "detected", "1000")});
  EXPECT_EQ(run_vault_maintenance(30, at(kNow)),
            "密钥金库老化：1 条自动检测条目长期未用，已归档（不删除，可查回）");
  write_vault({op_entry("sg_old2", "detected", "1000")});
  EXPECT_EQ(run_vault_maintenance(30, at(kNow + 3599)), std::nullopt);
  EXPECT_EQ(ids(), std::vector<std::string>{"sg_old2"});
  EXPECT_EQ(run_vault_maintenance(30, at(kNow + 3600)),
            "密钥金库老化：1 条自动检测条目长期未用，已归档（不删除，可查回）");
  EXPECT_EQ(run_vault_maintenance(30, at(kNow + 7200)), std::nullopt) << "nothing left to archive";
}

}  // namespace
}  // namespace zelt::secret_guard
