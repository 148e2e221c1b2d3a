// The stored forms of the vault: a vault file entry (five required keys, the rest defaulted, the
// encrypted value last), the vault file as a list, the password export's envelope and the entries
// of its decrypted payload. Each table row is a text and the record it gives or its exact error.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ai/secret_guard/vault_backup.hpp"
#include "ai/secret_guard/vault_entry.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "base/record/record_keys.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::secret_guard {
namespace {

using zelt::testing::expect_round_trip;
using zelt::testing::read_both;
using zelt::testing::text_error;

constexpr const char* kVaultRecordsFive =
    R"({"id":"sg_0123456789ab","kind":"manual","source":"manual","created_at":"1700000000","value_enc":"zeltv0_enc$v"})";

VaultFileEntry vault_records_five() {
  VaultFileEntry e;
  e.id = "sg_0123456789ab";
  e.kind = "manual";
  e.source = "manual";
  e.created_at = "1700000000";
  e.value_enc = "zeltv0_enc$v";
  return e;
}

// `kVaultRecordsFive` with `member` put before its closing brace.
std::string vault_records_with(const std::string& member) {
  std::string text = kVaultRecordsFive;
  text.insert(text.size() - 1, "," + member);
  return text;
}

TEST(VaultRecords, AFileEntryNeedsFiveKeysAndDefaultsTheRest) {
  const VaultFileEntry five = vault_records_five();
  VaultFileEntry full = five;
  full.last_hit_at = "1700000100";
  full.hit_count = std::numeric_limits<std::uint64_t>::max();
  full.username = "alice";
  full.note = "备注";
  full.category = "AI 生成";
  full.ai_usable = true;
  const struct {
    const char* what;
    std::string text;
    std::optional<VaultFileEntry> entry;
    const char* error;
  } cases[] = {
      {"the five required keys", kVaultRecordsFive, five, ""},
      {"every key, the largest count", vault_records_with(
           R"("last_hit_at":"1700000100","hit_count":18446744073709551615,"username":"alice","note":"备注",)"
           R"("category":"AI 生成","ai_usable":true)"),
       full, ""},
      {"the array of eleven", R"(["sg_0123456789ab","manual","manual","1700000000","1700000100",)"
                              R"(18446744073709551615,"alice","备注","AI 生成",true,"zeltv0_enc$v"])",
       full, ""},
      {"keys it does not know", vault_records_with(R"("Id":"x","value":"plain","extra":[1,{"a":null}])"), five, ""},
      {"no kind and no value", R"({"id":"i","source":"s","created_at":"1"})", std::nullopt, "missing field `kind`"},
      {"the value under another key", R"({"id":"i","kind":"k","source":"s","created_at":"1","value":"v"})",
       std::nullopt, "missing field `value_enc`"},
      {"the id in another case", R"({"Id":"i","kind":"k","source":"s","created_at":"1","value_enc":"v"})",
       std::nullopt, "missing field `id`"},
      {"a negative count", vault_records_with(R"("hit_count":-1)"), std::nullopt,
       "invalid value: integer `-1`, expected u64"},
      {"a fractional count", vault_records_with(R"("hit_count":1.5)"), std::nullopt,
       "invalid type: floating point `1.5`, expected u64"},
      {"a user name of null", vault_records_with(R"("username":null)"), std::nullopt,
       "invalid type: null, expected a string"},
      {"the switch as a text", vault_records_with(R"("ai_usable":"true")"), std::nullopt,
       "invalid type: string \"true\", expected a boolean"},
      {"an array of ten", R"(["i","k","s","1","",0,"","","",false])", std::nullopt,
       "invalid length 10, expected struct VaultFileEntry with 11 elements"},
      {"an array of the first four", R"(["i","k","s","1"])", std::nullopt,
       "invalid length 10, expected struct VaultFileEntry with 11 elements"},
      {"an array of three", R"(["i","k","s"])", std::nullopt,
       "invalid length 3, expected struct VaultFileEntry with 11 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.entry) {
      EXPECT_EQ(read_both<VaultFileEntry>(c.text), *c.entry);
    } else {
      EXPECT_EQ(text_error<VaultFileEntry>(c.text), c.error);
    }
  }
  expect_round_trip(full);
  EXPECT_EQ(record::to_text_compact(five),
            R"({"id":"sg_0123456789ab","kind":"manual","source":"manual","created_at":"1700000000",)"
            R"("last_hit_at":"","hit_count":0,"username":"","note":"","category":"","ai_usable":false,)"
            R"("value_enc":"zeltv0_enc$v"})");
}

TEST(VaultRecords, TheVaultFileIsAListOfEntries) {
  EXPECT_TRUE(parse_vault_file_text(" [ ] \n")->empty());
  const auto one = parse_vault_file_text(std::string("[") + kVaultRecordsFive + "]");
  ASSERT_TRUE(one) << one.error().message;
  EXPECT_EQ(*one, std::vector<VaultFileEntry>{vault_records_five()});
  EXPECT_EQ(parse_vault_file_text(kVaultRecordsFive).error().message,
            "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(parse_vault_file_text("[] x").error().message, "trailing characters at line 1 column 4");
  // Written by the vault's writer and read back, indented by two spaces.
  const std::string text = vault_entries_to_json({vault_records_five(), vault_records_five()});
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"sg_0123456789ab\",\n")) << text;
  EXPECT_EQ(parse_vault_file_text(text)->size(), 2u);
}

TEST(VaultRecords, TheEnvelopeNeedsEveryKeyAndAWholeVersion) {
  const PasswordExportEnvelope envelope{"pelora-vault-export", 1, "c2FsdA==", "bm9uY2U=", "Y2lwaGVy"};
  const struct {
    const char* what;
    std::string text;
    std::optional<PasswordExportEnvelope> read;
    const char* error;
  } cases[] = {
      {"the five keys and some of its own choosing",
       R"({"note":"x","format":"pelora-vault-export","version":1,"salt_b64":"c2FsdA==","nonce_b64":"bm9uY2U=",)"
       R"("ciphertext_b64":"Y2lwaGVy","extra":{"a":[1]}})",
       envelope, ""},
      {"the array form", R"(["pelora-vault-export",1,"c2FsdA==","bm9uY2U=","Y2lwaGVy"])", envelope, ""},
      {"another version reads", R"(["pelora-vault-export",2,"","",""])",
       PasswordExportEnvelope{"pelora-vault-export", 2, "", "", ""}, ""},
      {"the version as a text", R"({"format":"f","version":"1","salt_b64":"","nonce_b64":"","ciphertext_b64":""})",
       std::nullopt, "invalid type: string \"1\", expected u32"},
      {"a version beyond 32 bits", R"(["f",4294967296,"","",""])", std::nullopt,
       "invalid value: integer `4294967296`, expected u32"},
      {"no salt and no nonce", R"({"format":"f","version":1,"ciphertext_b64":""})", std::nullopt,
       "missing field `salt_b64`"},
      {"an array of four", R"(["f",1,"",""])", std::nullopt,
       "invalid length 4, expected struct PasswordExportEnvelope with 5 elements"},
      {"a marker of null", R"({"format":null})", std::nullopt, "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.read) {
      EXPECT_EQ(read_both<PasswordExportEnvelope>(c.text), *c.read);
    } else {
      EXPECT_EQ(text_error<PasswordExportEnvelope>(c.text), c.error);
    }
  }
  EXPECT_EQ(record::to_text_pretty(envelope),
            "{\n  \"format\": \"pelora-vault-export\",\n  \"version\": 1,\n  \"salt_b64\": \"c2FsdA==\",\n"
            "  \"nonce_b64\": \"bm9uY2U=\",\n  \"ciphertext_b64\": \"Y2lwaGVy\"\n}");
}

TEST(VaultRecords, APayloadEntryNeedsAllEightKeys) {
  using Payload = std::vector<PasswordExportEntry>;
  const PasswordExportEntry entry{"manual", "manual", "1700000000", "", "", "", true, "v-1"};
  const std::string object =
      R"({"kind":"manual","source":"manual","created_at":"1700000000","username":"","note":"","category":"",)"
      R"("ai_usable":true,"value":"v-1"})";
  EXPECT_EQ(record::to_text_compact(Payload{entry}), "[" + object + "]");
  EXPECT_EQ(read_both<Payload>("[" + object + "]"), Payload{entry});
  EXPECT_EQ(read_both<Payload>(R"([["manual","manual","1700000000","","","",true,"v-1"]])"), Payload{entry});
  EXPECT_TRUE(read_both<Payload>("[]").empty());
  // The eight keys in written order; a key of a later export version is skipped.
  constexpr auto keys = record::declared_keys<PasswordExportEntry>();
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()),
            (std::vector<std::string>{"kind", "source", "created_at", "username", "note", "category", "ai_usable",
                                      "value"}));
  EXPECT_EQ(read_both<Payload>(R"([{"extra":{"x":[1]},)" + object.substr(1) + "]"), Payload{entry});
  const struct {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"no note", R"([{"kind":"k","source":"s","created_at":"1","username":"","category":"","ai_usable":false,"value":"v"}])",
       "missing field `note`"},
      {"no keys at all", "[{}]", "missing field `kind`"},
      {"the switch as a text", R"([["k","s","1","","","","true","v"]])",
       "invalid type: string \"true\", expected a boolean"},
      {"a value of null", R"([["k","s","1","","","",false,null]])", "invalid type: null, expected a string"},
      {"an entry of seven values", R"([["k","s","1","","","",false]])",
       "invalid length 7, expected struct PasswordExportEntry with 8 elements"},
      {"an object in place of the list", object, "invalid type: map, expected a sequence"},
      {"something after the list", "[] []", "trailing characters"},
      {"a text that is not UTF-8", "[[\"k\xff\"]]", "invalid unicode code point"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(text_error<Payload>(c.text), c.error);
  }
}

}  // namespace
}  // namespace zelt::secret_guard
