#include "ai/secret_guard/vault_backup.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/crypto.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/test_support.hpp"

namespace zelt::secret_guard {
namespace {

using testing::file_mode;
using testing::LogWatch;
using testing::read_file;
using testing::write_file;

class VaultBackupTest : public testing::VaultTest {
 protected:
  void fill() {
    vault_register_secret("backup-value-1", "manual", "manual", "alice", "mail", "personal");
    vault_register_secret("backup-value-2", "password", "tool", "", "", "AI 生成");
    vault_register_secret("backup-value-3", "token", "detected", "", "来自 x", "");
  }
  std::filesystem::path export_file() const { return dir_ / "out" / "vault.export.json"; }
};

TEST_F(VaultBackupTest, PasswordExportRoundTripsOntoAnotherVault) {
  fill();
  LogWatch log;
  ASSERT_EQ(vault_export_with_password("口令-correct-horse", export_file()), 3u);
  const auto envelope = nlohmann::ordered_json::parse(read_file(export_file()));
  std::vector<std::string> keys;
  for (const auto& [k, _] : envelope.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"format", "version", "salt_b64", "nonce_b64", "ciphertext_b64"}));
  EXPECT_EQ(envelope["format"], "pelora-vault-export");
  EXPECT_EQ(envelope["version"], 1);
  EXPECT_EQ(base64_decode(envelope["salt_b64"].get<std::string>())->size(), 16u);
  EXPECT_EQ(base64_decode(envelope["nonce_b64"].get<std::string>())->size(), 12u);
  EXPECT_EQ(read_file(export_file()).find("backup-value"), std::string::npos);
  EXPECT_EQ(file_mode(export_file()), 0600u);
  EXPECT_EQ(vault_import_with_password(export_file(), "口令-correct-horse"), 0u) << "every value is here already";

  // Another machine: a fresh data directory with its own keys.
  zelt::testing::ScopedTempDir other;
  zelt::testing::ScopedEnv elsewhere("ZELT_DATA_DIR", other.path().string());
  unload_secret_vault();
  ASSERT_EQ(vault_import_with_password(export_file(), "口令-correct-horse"), 3u);
  const auto entries = list_vault_entries();
  ASSERT_EQ(entries.size(), 3u);
  std::map<std::string, VaultEntryView> by_kind;
  for (const auto& e : entries) by_kind[e.kind] = e;
  EXPECT_EQ(by_kind["manual"].username, "alice");
  EXPECT_EQ(by_kind["manual"].category, "personal");
  EXPECT_FALSE(by_kind["manual"].ai_usable);
  EXPECT_TRUE(by_kind["password"].ai_usable);
  EXPECT_FALSE(by_kind["token"].ai_usable) << "a detected value stays unusable by the AI";
  EXPECT_EQ(vault_get_by_id(vault_entry_id("backup-value-2")), "backup-value-2");
  for (const auto& e : list_vault_export_entries()) testing::VaultedValues::instance().add(e.value);
  unload_secret_vault();
  EXPECT_EQ(log.count("口令-correct-horse"), 0u);
}

TEST_F(VaultBackupTest, PasswordImportRefusesWhatItCannotTrust) {
  fill();
  ASSERT_EQ(vault_export_with_password("correct-horse", export_file()), 3u);
  const auto good = nlohmann::json::parse(read_file(export_file()));
  int variants = 0;
  const auto variant = [&](const char* key, nlohmann::json value) {
    auto copy = good;
    copy[key] = std::move(value);
    const auto path = dir_ / ("variant-" + std::to_string(++variants) + ".json");
    write_file(path, copy.dump());
    return path;
  };
  const struct {
    std::filesystem::path file;
    const char* password;
    std::string error;
  } cases[] = {
      {export_file(), "wrong-horse", "口令错误或文件损坏"},
      {variant("ciphertext_b64", base64_encode(std::string(40, 'x'))), "correct-horse", "口令错误或文件损坏"},
      {variant("version", 2), "correct-horse", "不是密码导出文件（格式标记不符）"},
      {variant("format", "other"), "correct-horse", "不是密码导出文件（格式标记不符）"},
      {variant("salt_b64", "%%"), "correct-horse", "salt 解码失败: Invalid symbol 37, offset 0."},
      {variant("nonce_b64", "%%"), "correct-horse", "nonce 解码失败: Invalid symbol 37, offset 0."},
      {variant("nonce_b64", base64_encode("eleven byte")), "correct-horse", "nonce 长度错误（期望 12，实际 11）"},
      {variant("ciphertext_b64", "%%"), "correct-horse", "密文解码失败: Invalid symbol 37, offset 0."},
      {dir_ / "missing.json", "correct-horse", "读取文件失败: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto imported = vault_import_with_password(c.file, c.password);
    ASSERT_FALSE(imported);
    EXPECT_EQ(imported.error().message, c.error);
  }
  write_file(dir_ / "not-json.json", "[1]");
  EXPECT_TRUE(vault_import_with_password(dir_ / "not-json.json", "x").error().message.starts_with("不是密码导出文件（"));
}

// An envelope sealed here around `payload` under `password`, as the export would seal it.
std::filesystem::path vault_backup_seal(const std::filesystem::path& target, std::string_view password,
                                        std::string_view payload, std::string_view nonce_b64 = {}) {
  const std::string salt = *random_bytes(16);
  const std::string nonce = *random_bytes(kNonceBytes);
  const auto key = argon2id(password, salt, 19456, 2, 1);
  const PasswordExportEnvelope envelope{"pelora-vault-export", 1, base64_encode(salt),
                                        nonce_b64.empty() ? base64_encode(nonce) : std::string(nonce_b64),
                                        base64_encode(*aes256_gcm_seal(*key, nonce, payload))};
  write_file(target, record::to_text_pretty(envelope));
  return target;
}

// A payload that fails to read imports nothing, and neither the reply nor the log shows what it
// quoted from the payload; a nonce of another length is refused with the vault unchanged.
TEST_F(VaultBackupTest, PasswordImportOfABrokenPayloadShowsNoSecretAndImportsNothing) {
  fill();
  const auto before = list_vault_export_entries();
  constexpr const char* kHidden = "plain-hidden-Kq8x";
  testing::VaultedValues::instance().add(kHidden);
  const std::string good_entry =
      R"({"kind":"manual","source":"manual","created_at":"1","username":"","note":"","category":"",)"
      R"("ai_usable":false,"value":"imported-value-1"})";
  LogWatch log;
  const struct {
    const char* what;
    std::string payload;
    std::string nonce_b64;
    std::string error;
  } cases[] = {
      {"a switch that quotes the secret", "[" + good_entry + R"(,["k","s","1","","","",")" + kHidden + R"(","v"]])",
       "", "载荷解析失败: invalid type: string \"***\", expected a boolean at line 1 column "},
      {"an object in place of the list", good_entry, "", "载荷解析失败: invalid type: map, expected a sequence at line 1"},
      {"an entry without its note", R"([{"kind":"k","source":"s","created_at":"1","username":"","category":"",)"
                                    R"("ai_usable":true,"value":"v"}])",
       "", "载荷解析失败: missing field `note` at line 1"},
      {"bytes that are not UTF-8", "[" + good_entry.substr(0, good_entry.size() - 3) + "\xff\"}]", "",
       "载荷解析失败: invalid unicode code point"},
      {"something after the list", "[" + good_entry + "] x", "", "载荷解析失败: trailing characters at line 1"},
      {"a nonce of sixteen bytes", "[" + good_entry + "]", base64_encode(std::string(16, 'n')),
       "nonce 长度错误（期望 12，实际 16）"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = vault_backup_seal(dir_ / ("payload-" + std::to_string(++n) + ".json"), "correct-horse",
                                        c.payload, c.nonce_b64);
    const auto imported = vault_import_with_password(file, "correct-horse");
    ASSERT_FALSE(imported);
    EXPECT_TRUE(imported.error().message.starts_with(c.error)) << imported.error().message;
    EXPECT_EQ(imported.error().message.find(kHidden), std::string::npos);
    EXPECT_EQ(list_vault_export_entries(), before);
  }
  EXPECT_EQ(log.count(kHidden), 0u);
  EXPECT_TRUE(log.contains("载荷无法解析")) << "repeats of the one line fold";
  EXPECT_EQ(vault_get_by_id(vault_entry_id("imported-value-1")), std::nullopt);
}

// Every export draws its own salt and nonce, and each of two exports of one vault imports.
TEST_F(VaultBackupTest, TwoExportsOfOneVaultDifferAndBothImport) {
  fill();
  const auto first = dir_ / "first.json", second = dir_ / "second.json";
  ASSERT_EQ(vault_export_with_password("correct-horse", first), 3u);
  ASSERT_EQ(vault_export_with_password("correct-horse", second), 3u);
  const auto a = nlohmann::json::parse(read_file(first)), b = nlohmann::json::parse(read_file(second));
  for (const char* key : {"salt_b64", "nonce_b64", "ciphertext_b64"}) EXPECT_NE(a[key], b[key]) << key;
  zelt::testing::ScopedTempDir other;
  zelt::testing::ScopedEnv elsewhere("ZELT_DATA_DIR", other.path().string());
  unload_secret_vault();
  EXPECT_EQ(vault_import_with_password(first, "correct-horse"), 3u);
  EXPECT_EQ(vault_import_with_password(second, "correct-horse"), 0u) << "the same entries, already here";
  EXPECT_EQ(list_vault_export_entries().size(), 3u);
  unload_secret_vault();
}

TEST_F(VaultBackupTest, PasswordExportChecksItsInputs) {
  EXPECT_EQ(vault_export_with_password("8 chars!", export_file()).error().message, "保险箱为空，无需导出");
  fill();
  EXPECT_EQ(vault_export_with_password("7 chars", export_file()).error().message, "口令至少 8 位");
  EXPECT_EQ(vault_export_with_password("八个汉字的口令啊", export_file()), 3u) << "8 characters, 24 bytes";
}

TEST_F(VaultBackupTest, BackupImportMergesWhatDecryptsHere) {
  fill();
  const auto backup = dir_ / "backup.json";
  std::filesystem::copy_file(vault_file(), backup);
  vault_delete_entry(vault_entry_id("backup-value-2"));
  vault_set_note(vault_entry_id("backup-value-1"), "");
  EXPECT_EQ(vault_import_backup(backup), 1u);
  EXPECT_EQ(list_vault_entries().size(), 3u);
  for (const auto& e : list_vault_entries()) {
    if (e.id == vault_entry_id("backup-value-1")) {
      EXPECT_EQ(e.note, "mail") << "an empty note is filled in";
    }
  }

  // A backup from elsewhere: nothing decrypts, nothing is imported, and that is no error.
  auto foreign = nlohmann::json::parse(read_file(backup));
  for (auto& e : foreign) e["value_enc"] = "zeltv0_enc$" + base64_encode(std::string(40, 'f'));
  write_file(dir_ / "foreign.json", foreign.dump());
  EXPECT_EQ(vault_import_backup(dir_ / "foreign.json"), 0u);

  write_file(dir_ / "bad.json", "{\"not\":\"an array\"}");
  EXPECT_TRUE(vault_import_backup(dir_ / "bad.json").error().message.starts_with("备份格式无效（不是保险箱备份文件）: "));
  EXPECT_TRUE(vault_import_backup(dir_ / "absent.json").error().message.starts_with("读取备份失败: "));
}

TEST_F(VaultBackupTest, RestoreReplacesTheVaultAndKeepsThePreviousFile) {
  vault_register_secret("restore-one", "manual", "manual", "", "", "");
  const auto backup = dir_ / "one.json";
  std::filesystem::copy_file(vault_file(), backup);
  fill();
  const std::string before = read_file(vault_file());

  write_file(dir_ / "empty.json", "[]");
  EXPECT_EQ(vault_restore_backup(dir_ / "empty.json").error().message, "备份文件为空，拒绝还原（避免误清空金库）");
  EXPECT_EQ(list_vault_entries().size(), 4u);

  EXPECT_EQ(vault_restore_backup(backup), 1u);
  EXPECT_EQ(read_file(vault_file()), read_file(backup));
  EXPECT_EQ(read_file(ai_dir() / "secret_vault.pre-restore.bak"), before);
  EXPECT_EQ(file_mode(ai_dir() / "secret_vault.pre-restore.bak"), 0600u);
  const auto entries = list_vault_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].id, vault_entry_id("restore-one"));
}

TEST_F(VaultBackupTest, AiAnnotations) {
  fill();
  const auto id = vault_entry_id("backup-value-2");
  EXPECT_EQ(vault_annotate_for_ai(id, "   ", false).error().message, "备注内容为空");
  ASSERT_TRUE(vault_annotate_for_ai(id, " used for the build server ", false));
  ASSERT_TRUE(vault_annotate_for_ai(id, "rotated", false));
  const auto note = [&] {
    for (const auto& e : list_vault_entries())
      if (e.id == id) return e.note;
    return std::string();
  };
  EXPECT_EQ(note(), "[AI] used for the build server\n[AI] rotated");
  ASSERT_TRUE(vault_annotate_for_ai(id, "only this", true));
  EXPECT_EQ(note(), "[AI] only this");
  EXPECT_EQ(vault_annotate_for_ai("sg_missing", "x", false).error().message, "未找到条目 sg_missing");
}

}  // namespace
}  // namespace zelt::secret_guard
