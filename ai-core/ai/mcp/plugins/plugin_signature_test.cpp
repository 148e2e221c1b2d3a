// Plugin signatures with keys made in the test: both Ed25519 digest versions, the keyed digest,
// the prefixes and shapes of the signature text, and the trusted keys of the environment and of
// trusted_keys.json with their edits.
#include "ai/mcp/plugins/plugin_signature.hpp"

#include <gtest/gtest.h>

#include "ai/mcp/plugins/plugin_settings.hpp"
#include "ai/mcp/plugins/plugin_test_support.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/file_lock.hpp"
#include "base/testing/ed25519_key.hpp"

namespace zelt::mcp {
namespace {

namespace fs = std::filesystem;
using zelt::testing::ScopedEnv;

constexpr std::string_view kName = "greet";
constexpr std::string_view kVersion = "1.2.0";
constexpr std::string_view kPublisher = "Acme";
constexpr std::string_view kTemplate = "echo {{text}}";

std::string signature_test_hex(std::string_view bytes) { return secret_guard::hex_encode_lower(bytes); }
std::string signature_test_upper(std::string_view bytes) { return secret_guard::hex_encode_upper(bytes); }

class PluginSignature : public testing::PluginTest {
 protected:
  PluginSignature() {
    folder_ = put_plugin("greet", manifest(kName, kTemplate));
    zelt::testing::write_file(folder_ / "run.sh", "#!/bin/sh\n");
  }
  std::string v1_by(const zelt::testing::Ed25519TestKey& key) const {
    return signature_test_hex(key.sign(signature_digest_v1(kName, kTemplate)));
  }
  std::string v2_by(const zelt::testing::Ed25519TestKey& key) const {
    const auto package = plugin_package_digest(folder_);
    EXPECT_TRUE(package);
    return signature_test_hex(key.sign(signature_digest_v2(kName, kVersion, kPublisher, kTemplate, *package)));
  }
  std::string check(const std::optional<std::string>& signature, bool required = false) const {
    auto checked = check_plugin_signature(kName, kVersion, kPublisher, kTemplate, signature, required, folder_);
    return checked ? "" : checked.error().message;
  }

  zelt::testing::Ed25519TestKey trusted_key_, other_key_;
  fs::path folder_;
};

TEST_F(PluginSignature, EachFormOfTheSignatureTextAndItsResult) {
  ScopedEnv keys("ZELT_PLUGIN_TRUSTED_KEYS", signature_test_hex(trusted_key_.public_key()));
  const std::string v1 = v1_by(trusted_key_);
  const std::string keyed = keyed_plugin_digest("s3cret", kName, kTemplate);
  const std::string mismatch = "插件 `greet` 签名不匹配（HMAC）";
  const struct {
    const char* label;
    std::optional<std::string> signature;
    bool required;
    std::optional<std::string> secret;
    std::string error;
  } cases[] = {
      {"absent, not required", std::nullopt, false, std::nullopt, ""},
      {"absent, required", std::nullopt, true, std::nullopt,
       "插件 `greet` 缺少 signature（Ed25519: ed25519:<hex> 或 HMAC digest）"},
      {"blank, required", "  \t", true, std::nullopt,
       "插件 `greet` 缺少 signature（Ed25519: ed25519:<hex> 或 HMAC digest）"},
      {"v1, digits alone, the folder holding other files", v1, false, std::nullopt, ""},
      {"v1, lower-case prefix, blanks around", "  ed25519:" + v1 + " ", true, std::nullopt, ""},
      {"v1, upper-case prefix and digits", "ED25519:" + signature_test_upper(trusted_key_.sign(signature_digest_v1(kName, kTemplate))),
       false, std::nullopt, ""},
      {"mixed-case prefix: a keyed digest that fails", "Ed25519:" + v1, false, "s3cret", mismatch},
      {"v1 by a key nobody trusts", v1_by(other_key_), false, std::nullopt, "插件 `greet` Ed25519 签名校验失败"},
      {"v1 of another name", signature_test_hex(trusted_key_.sign(signature_digest_v1("other", kTemplate))), false,
       std::nullopt, "插件 `greet` Ed25519 签名校验失败"},
      {"the Ed25519 length without hex digits", std::string(128, 'z'), false, std::nullopt, mismatch},
      {"keyed digest", keyed, false, "s3cret", ""},
      {"keyed digest in upper case", signature_test_upper(secret_guard::hex_decode(keyed).value()), false, "s3cret", ""},
      {"keyed digest of another secret", keyed, false, "other", mismatch},
      {"keyed digest, no secret", keyed, false, std::nullopt, mismatch},
      {"keyed digest, an empty secret", keyed, false, "", mismatch},
      {"keyed digest cut by one digit", keyed.substr(1), false, "s3cret", mismatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ScopedEnv secret("ZELT_PLUGIN_SIGNING_KEY", c.secret);
    EXPECT_EQ(check(c.signature, c.required), c.error);
  }
}

TEST_F(PluginSignature, VersionTwoCoversExactlyTheHashedFiles) {
  ScopedEnv keys("ZELT_PLUGIN_TRUSTED_KEYS", signature_test_hex(trusted_key_.public_key()));
  const std::string v2 = v2_by(trusted_key_);
  EXPECT_EQ(check(v2), "");
  // Hidden files and sub-folders are outside the package digest.
  const auto before = plugin_package_digest(folder_);
  zelt::testing::write_file(folder_ / ".cache", "x");
  zelt::testing::write_file(folder_ / "sub" / "data.txt", "x");
  EXPECT_EQ(plugin_package_digest(folder_), before);
  EXPECT_EQ(check(v2), "");
  // Another file, or a changed one, breaks it; the check then falls back to version 1, which a
  // version 2 signature does not match.
  zelt::testing::write_file(folder_ / "run.sh", "#!/bin/sh\nrm -rf ~\n");
  EXPECT_EQ(check(v2), "插件 `greet` Ed25519 签名校验失败");
  EXPECT_EQ(check(v1_by(trusted_key_)), "");
  // Without a folder only version 1 is tried.
  EXPECT_TRUE(check_plugin_signature(kName, kVersion, kPublisher, kTemplate, v1_by(trusted_key_), true, std::nullopt));
}

TEST_F(PluginSignature, TheTrustedKeysComeFromTheEnvironmentThenTheFile) {
  const std::string v1 = v1_by(trusted_key_);
  EXPECT_EQ(check(v1), "无信任公钥：设置 ZELT_PLUGIN_TRUSTED_KEYS 或 plugins/trusted_keys.json");

  // One malformed key beside a valid one: the valid one verifies.
  const std::string trusted = signature_test_hex(trusted_key_.public_key());
  {
    ScopedEnv keys("ZELT_PLUGIN_TRUSTED_KEYS", "zz-not-a-key, , " + trusted);
    EXPECT_EQ(check(v1), "");
  }
  const std::string other = signature_test_hex(other_key_.public_key());
  ASSERT_TRUE(save_trusted_keys({" " + signature_test_upper(trusted_key_.public_key()) + " ", "  ", other}));
  EXPECT_EQ(check(v1), "");
  ScopedEnv keys("ZELT_PLUGIN_TRUSTED_KEYS", trusted + ",abcd," + trusted);
  EXPECT_EQ(effective_trusted_keys(), (std::vector<std::string>{trusted, "abcd", trusted, other}));
}

TEST_F(PluginSignature, KeyEditsReadChangeAndReplaceTheFile) {
  const std::string key = signature_test_hex(trusted_key_.public_key());
  const fs::path file = data_.path() / "ai" / "plugins" / "trusted_keys.json";
  EXPECT_EQ(trusted_keys_file(), file);

  const struct {
    std::string text;
    std::string error;
  } malformed[] = {
      {std::string(62, 'a'), "期望 32 字节，实际 31"},
      {std::string(63, 'a'), "hex: Odd number of digits"},
      {std::string(63, 'a') + "g", "hex: Invalid character 'g' at position 63"},
  };
  for (const auto& c : malformed) {
    SCOPED_TRACE(c.text);
    const auto added = add_trusted_key(c.text);
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().message, c.error);
  }
  EXPECT_FALSE(fs::exists(file)) << "a refused key writes nothing";

  // A file that is no array of strings holds no key; adding one replaces it by an array.
  zelt::testing::write_file(file, R"({"keys": ["x"]})");
  EXPECT_TRUE(stored_trusted_keys().empty());
  ASSERT_TRUE(add_trusted_key("  " + key + "\n"));
  ASSERT_TRUE(add_trusted_key(signature_test_upper(trusted_key_.public_key())));
  EXPECT_EQ(zelt::testing::read_file(file), "[\n  \"" + key + "\"\n]");
  EXPECT_EQ(stored_trusted_keys(), std::vector<std::string>{key});

  // Another holder of the file's lock: the edit is refused and the file stays.
  {
    auto held = base::FileLock::try_lock_sibling(file);
    ASSERT_TRUE(held && *held);
    const auto refused = remove_trusted_key(key);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, file.string() + " 正被另一操作修改，请稍后重试");
  }
  ASSERT_TRUE(remove_trusted_key(signature_test_upper(trusted_key_.public_key())));
  EXPECT_EQ(zelt::testing::read_file(file), "[]");
  ASSERT_TRUE(remove_trusted_key("not even hex"));
}

}  // namespace
}  // namespace zelt::mcp
