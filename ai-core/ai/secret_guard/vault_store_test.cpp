#include "ai/secret_guard/vault_store.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "base/process.hpp"

namespace zelt::secret_guard {
namespace {

using namespace std::chrono_literals;
using testing::file_mode;
using testing::LogWatch;
using testing::read_file;
using testing::write_file;

VaultEntry store_entry(std::string id, std::string value, std::string source = "manual", std::string kind = "password") {
  VaultEntry e;
  e.id = std::move(id);
  e.value = std::move(value);
  e.kind = std::move(kind);
  e.source = std::move(source);
  e.created_at = "1700000000";
  return e;
}

class VaultStoreTest : public testing::VaultTest {
 protected:
  void write_vault(const std::vector<VaultEntry>& entries, std::vector<VaultFileEntry> extra = {}) {
    auto files = to_vault_file_entries(entries);
    files.insert(files.end(), extra.begin(), extra.end());
    write_file(vault_file(), vault_entries_to_json(files));
  }
  nlohmann::json disk() const { return nlohmann::json::parse(read_file(vault_file())); }
  std::vector<std::string> disk_ids() const {
    std::vector<std::string> ids;
    for (const auto& e : disk()) ids.push_back(e["id"]);
    return ids;
  }
  static VaultFileEntry sealed(std::string id, std::string value_enc) {
    VaultFileEntry f;
    f.id = std::move(id);
    f.kind = "token";
    f.source = "detected";
    f.created_at = "1";
    f.note = "kept as it is";
    f.value_enc = std::move(value_enc);
    return f;
  }
};

TEST_F(VaultStoreTest, FirstSaveWritesAPrivateFile) {
  {
    VaultFrame frame;
    save_secret_vault(frame.vault());
  }
  EXPECT_EQ(read_file(vault_file()), "[]");
  EXPECT_EQ(file_mode(vault_file()), 0600u);
  EXPECT_EQ(file_mode(ai_dir()), 0700u);
  EXPECT_FALSE(std::filesystem::exists(vault_lock_path(vault_file()))) << "the lock is given back";
}

TEST_F(VaultStoreTest, SavesEntriesInIdOrderWithEncryptedValuesAndKeysInFileOrder) {
  {
    VaultFrame frame;
    auto& vault = frame.vault();
    vault.entries = {store_entry("sg_c", "value-c"), store_entry("sg_a", "value-a"), store_entry("sg_b", "value-b")};
    save_secret_vault(vault);
  }
  EXPECT_EQ(disk_ids(), (std::vector<std::string>{"sg_a", "sg_b", "sg_c"}));
  const std::string text = read_file(vault_file());
  EXPECT_EQ(text.find("value-a"), std::string::npos) << "values are stored encrypted";
  const auto first = text.find("\"id\""), last = text.find("\"value_enc\"");
  for (const char* key : {"\"kind\"", "\"source\"", "\"created_at\"", "\"last_hit_at\"", "\"hit_count\"",
                          "\"username\"", "\"note\"", "\"category\"", "\"ai_usable\""}) {
    SCOPED_TRACE(key);
    const auto at = text.find(key);
    EXPECT_GT(at, first);
    EXPECT_LT(at, last);
  }
  EXPECT_NE(text.find("\n  {\n    \"id\": \"sg_a\""), std::string::npos) << "two-space indentation";
  EXPECT_EQ(decrypt_with_fallback_key(disk()[0]["value_enc"].get<std::string>()), "value-a");
}

TEST_F(VaultStoreTest, RefusesToWriteWhenTheFileVanishedUnderLoadedEntries) {
  write_vault({store_entry("sg_a", "value-a")});
  ASSERT_EQ(list_vault_entries().size(), 1u);
  std::filesystem::remove(vault_file());
  LogWatch log;
  EXPECT_TRUE(vault_set_note("sg_a", "changed"));
  EXPECT_FALSE(std::filesystem::exists(vault_file()));
  EXPECT_TRUE(log.contains("金库文件不存在但本进程已载入过条目；拒绝写入以免清空（重启后可按空库重建）"));
  reload_secret_vault();
  EXPECT_TRUE(list_vault_entries().empty());
}

TEST_F(VaultStoreTest, KeepsUndecryptableEntriesVerbatimUntilDeletedById) {
  const auto foreign = sealed("sg_f", "zeltv0_enc$" + std::string(40, 'A'));
  const auto empty = sealed("sg_e", "");
  write_vault({store_entry("sg_a", "value-a")}, {foreign, empty});
  LogWatch log;
  ASSERT_EQ(list_vault_entries().size(), 1u);
  EXPECT_TRUE(log.contains("2 条金库条目解密失败（换机器/损坏）——密文原样保留不抹除；                 "
                           "注意：这些值在解密前无法参与出站脱敏"));
  for (int round = 0; round < 2; ++round) ASSERT_TRUE(vault_set_note("sg_a", "round " + std::to_string(round)));
  const auto on_disk = disk();
  ASSERT_EQ(on_disk.size(), 3u);
  EXPECT_EQ(on_disk[1], nlohmann::json::parse(record::to_text_compact(empty)));
  EXPECT_EQ(on_disk[2], nlohmann::json::parse(record::to_text_compact(foreign)));

  // Deleted here, it leaves the file although the disk copy still holds it at the save.
  EXPECT_TRUE(vault_delete_entry("sg_f"));
  EXPECT_EQ(disk_ids(), (std::vector<std::string>{"sg_a", "sg_e"}));
}

TEST_F(VaultStoreTest, MissingOptionalKeysTakeDefaultsAndMissingRequiredOnesRefuseTheFile) {
  const auto enc = *encrypt_secret("value-a");
  write_file(vault_file(), R"([{"id":"sg_a","kind":"password","source":"manual","created_at":"5","value_enc":")" +
                               enc + R"(","extra":1}])");
  auto listed = list_vault_entries();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], (VaultEntryView{"sg_a", "password", "manual", "5", "", 0, "", "", "", false}));

  unload_secret_vault();
  const std::string broken = R"([{"id":"sg_a","source":"manual","created_at":"5","value_enc":"x"}])";
  write_file(vault_file(), broken);
  LogWatch log;
  EXPECT_TRUE(list_vault_entries().empty());
  EXPECT_TRUE(log.contains("金库读取失败（按空库启动，保存前会拒绝覆盖）：金库 JSON 解析失败: missing field `kind`"));
  vault_register_secret("brand-new-value", "manual", "manual", "", "", "");
  EXPECT_TRUE(log.contains("金库保存拒绝：盘上文件无法解析，保持原样: 金库 JSON 解析失败: missing field `kind`"));
  EXPECT_EQ(read_file(vault_file()), broken);
}

TEST_F(VaultStoreTest, RefreshTakesUpChangesOfOtherWriters) {
  write_vault({store_entry("sg_a", "value-a")});
  ASSERT_EQ(list_vault_entries().size(), 1u);
  write_vault({store_entry("sg_a", "value-a"), store_entry("sg_b", "value-b")});
  EXPECT_EQ(list_vault_entries().size(), 2u);
  EXPECT_EQ(vault_get_by_id("sg_b"), "value-b");

  write_file(vault_file(), "[{");
  LogWatch log;
  EXPECT_EQ(list_vault_entries().size(), 2u) << "an unparsable file leaves memory as it was";
  EXPECT_TRUE(log.contains("金库刷新跳过（盘上文件无法解析，保留内存）: 金库 JSON 解析失败: "));
}

TEST_F(VaultStoreTest, ASaveThatFindsTheLockHeldSkipsAndKeepsTheChange) {
  VaultLockTimings quick;
  quick.wait_limit = 100ms;
  quick.poll = 5ms;
  set_vault_lock_timings(quick);
  write_vault({store_entry("sg_a", "value-a")});
  ASSERT_EQ(list_vault_entries().size(), 1u);
  write_file(vault_lock_path(vault_file()), "999999\n1\n");
  LogWatch log;
  EXPECT_TRUE(vault_set_note("sg_a", "waiting"));
  EXPECT_TRUE(log.contains("金库保存跳过（未拿到跨进程锁，内存修改保留待下次重试）: 等待锁超时（100ms）：" +
                           vault_lock_path(vault_file()).string()));
  EXPECT_EQ(disk()[0]["note"], "");
  std::filesystem::remove(vault_lock_path(vault_file()));
  EXPECT_TRUE(vault_set_category("sg_a", "work"));
  EXPECT_EQ(disk()[0]["note"], "waiting");
  EXPECT_EQ(disk()[0]["category"], "work");
}

TEST_F(VaultStoreTest, PurgesOnlyDetectedValuesThatAreEvidentlyNotSecrets) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJlLXRvZG8";
  write_vault({store_entry("sg_p", "${DB_PASSWORD}", "detected"), store_entry("sg_x", "os.environ[KEY]", "detected", "env_value"),
               store_entry("sg_j", jwt, "detected", "jwt"), store_entry("sg_d", "my.dotted.pass", "detected"),
               store_entry("sg_c", "postgres://app:pw@db/todo", "detected", "connection"),
               store_entry("sg_m", "changeme", "manual")});
  LogWatch log;
  std::vector<std::string> ids;
  for (const auto& e : list_vault_entries()) ids.push_back(e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"sg_c", "sg_d", "sg_j", "sg_m"}));
  EXPECT_EQ(disk_ids(), ids) << "the purge is saved";
  EXPECT_TRUE(log.contains("已清理 2 条历史误报条目（占位符/代码表达式，自动检测入库的）：sg_p, sg_x"));
}

TEST_F(VaultStoreTest, RedactionFormsAreTheValueAndItsEncodings) {
  EXPECT_EQ(redaction_forms_of("ab"), (std::vector<std::string>{"ab", "6162", "6162", "YWI="}));
  EXPECT_EQ(redaction_forms_of(std::string(5000, 'z')).size(), 1u);
  EXPECT_EQ(redaction_forms_of(std::string(4096, 'z')).size(), 4u);

  SecretVault vault;
  vault.entries = {store_entry("sg_n", "123456"), store_entry("sg_l", std::string(20, 'L')), store_entry("sg_s", "shared"),
                   store_entry("sg_t", "shared")};
  rebuild_redaction_index(vault);
  // Digits have one hexadecimal form in both cases; a form of two entries belongs to the later.
  EXPECT_EQ(vault.redaction_index.size(), 3u + 4u + 3u);
  EXPECT_EQ(vault.redaction_index.at("shared"), "sg_t");
  EXPECT_EQ(vault.redaction_index.at("313233343536"), "sg_n");
  const auto& forms = *vault.redaction_forms;
  ASSERT_EQ(forms.size(), vault.redaction_index.size());
  EXPECT_EQ(forms.front().first.size(), 40u);
  for (std::size_t i = 1; i < forms.size(); ++i) EXPECT_GE(forms[i - 1].first.size(), forms[i].first.size());
}


// Another process on the same vault: the test helper program ZELT_VAULT_CHILD.
class VaultProcessesTest : public VaultStoreTest {
 protected:
  base::ProcessCommand child(std::vector<std::string> arguments, std::optional<int> lock_wait_ms = std::nullopt) {
    base::ProcessCommand command;
    command.program = ZELT_VAULT_CHILD;
    command.arguments = std::move(arguments);
    command.env("ZELT_DATA_DIR", dir_.path().string()).env("ZELT_DISABLE_OS_KEYRING", "1");
    if (lock_wait_ms) command.env("ZELT_VAULT_CHILD_LOCK_WAIT_MS", std::to_string(*lock_wait_ms));
    command.stdout_mode = base::Stdio::null();
    return command;
  }
  int run(base::ProcessCommand command) {
    auto done = base::run_captured(std::move(command));
    EXPECT_TRUE(done) << done.error().message;
    return done && done->status.code ? *done->status.code : -1;
  }
  std::filesystem::path child_log() const { return dir_ / "logs" / "zelt-agent.log"; }
};

TEST_F(VaultProcessesTest, TwoProcessesSavingAtOnceBothKeepTheirEntries) {
  {
    VaultFrame frame;  // the key file and an empty vault exist before the race starts
    save_secret_vault(frame.vault());
  }
  const auto go = dir_ / "go";
  auto first = base::Process::start(child({"register-many", "first", "15", go.string()}));
  auto second = base::Process::start(child({"register-many", "second", "15", go.string()}));
  ASSERT_TRUE(first && second);
  write_file(go, "");
  EXPECT_EQ(first->wait()->code, 0);
  EXPECT_EQ(second->wait()->code, 0);
  std::set<std::string> values;
  for (const auto& e : list_vault_export_entries()) values.insert(e.value);
  EXPECT_EQ(values.size(), 30u);
  for (int i = 1; i <= 15; ++i) {
    EXPECT_TRUE(values.contains("first-" + std::to_string(i))) << i;
    EXPECT_TRUE(values.contains("second-" + std::to_string(i))) << i;
  }
  EXPECT_EQ(testing::read_file(child_log()).find("金库保存跳过"), std::string::npos) << "nobody gave up on the lock";
  EXPECT_FALSE(std::filesystem::exists(vault_lock_path(vault_file())));
}

// A value another process puts in the vault file is masked by the very next redaction here, in a
// short text and in a long one that came through clean before (kept as clean for the vault as
// it was).
TEST_F(VaultProcessesTest, AValueAnotherProcessVaultsIsRedactedAtTheNextRedaction) {
  {
    VaultFrame frame;  // the key file the other process encrypts with
    save_secret_vault(frame.vault());
  }
  std::string prompt;
  while (prompt.size() < 4096) prompt += "Plain instructions that name nothing in particular. ";
  const struct {
    const char* name;
    std::string before;  // the text around the value
    std::string value;
  } cases[] = {
      {"short text", "login ", "Qm7-other-process-1"},
      {"long text", prompt + " login ", "Qm7-other-process-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = c.before + c.value;
    EXPECT_EQ(redact_secrets_in_text(text), text);
    EXPECT_EQ(redact_secrets_in_text(text), text);
    ASSERT_EQ(run(child({"register", c.value, "manual"})), 0);
    EXPECT_EQ(redact_secrets_in_text(text), c.before + make_secret_reference(vault_entry_id(c.value)));
  }
}

TEST_F(VaultProcessesTest, AFieldChangedOnBothSidesKeepsThisProcesssTextAndSaysSo) {
  VaultLockTimings quick;
  quick.wait_limit = 50ms;
  quick.poll = 5ms;
  set_vault_lock_timings(quick);
  const auto id = vault_register_secret("shared-between-processes", "manual", "manual", "", "", "").id;
  // Another writer holds the lock: this process's edit stays in memory.
  write_file(vault_lock_path(vault_file()), "999999\n1\n");
  EXPECT_TRUE(vault_set_note(id, "note of this process"));
  std::filesystem::remove(vault_lock_path(vault_file()));
  // Meanwhile the other process edits the same field and saves.
  ASSERT_EQ(run(child({"set-note", id, "note of the other process"})), 0);
  EXPECT_EQ(disk()[0]["note"], "note of the other process");

  LogWatch log;
  const auto listed = list_vault_entries();  // takes up the disk change: a three-way merge
  EXPECT_EQ(listed[0].note, "note of this process");
  EXPECT_EQ(log.count("金库读取合并（" + id + "）：字段 note 两边同时修改，取本进程"), 1u);
  EXPECT_TRUE(vault_set_category(id, "work"));
  EXPECT_EQ(disk()[0]["note"], "note of this process");
  EXPECT_EQ(disk()[0]["category"], "work");
}

TEST_F(VaultProcessesTest, AStaleLockOfADeadWriterIsTakenOver) {
  write_file(vault_lock_path(vault_file()), "999999\n1\n");
  std::filesystem::last_write_time(vault_lock_path(vault_file()), std::filesystem::file_time_type::clock::now() - 11s);
  ASSERT_EQ(run(child({"register", "after-stale-lock", "manual"})), 0);
  EXPECT_EQ(vault_get_by_id(vault_entry_id("after-stale-lock")), "after-stale-lock");
  EXPECT_FALSE(std::filesystem::exists(vault_lock_path(vault_file())));
}

TEST_F(VaultProcessesTest, AFreshLockMakesTheOtherProcessSkipItsSaveWithAWarning) {
  {
    VaultFrame frame;
    save_secret_vault(frame.vault());
  }
  write_file(vault_lock_path(vault_file()), "999999\n1\n");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(run(child({"register", "blocked-value-1", "manual"}, 200)), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
  EXPECT_NE(testing::read_file(child_log())
                .find("金库保存跳过（未拿到跨进程锁，内存修改保留待下次重试）: 等待锁超时（200ms）：" +
                      vault_lock_path(vault_file()).string()),
            std::string::npos);
  EXPECT_EQ(read_file(vault_file()), "[]");
  EXPECT_EQ(read_file(vault_lock_path(vault_file())), "999999\n1\n");
}

}  // namespace
}  // namespace zelt::secret_guard
