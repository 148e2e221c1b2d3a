#include "ai/secret_guard/key_chain.hpp"

#include <gtest/gtest.h>

#include <map>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "ai/secret_guard/value_encryption.hpp"

namespace zelt::secret_guard {
namespace {

using testing::file_mode;
using testing::LogWatch;
using testing::read_file;
using testing::write_file;

// An in-memory credential store that can be told to fail.
class MemoryCredentialStore : public platform::CredentialStore {
 public:
  bool available() override { return answers; }
  std::expected<std::string, platform::CredentialError> get_secret(std::string_view service,
                                                                   std::string_view account) override {
    ++gets;
    if (get_failure) return std::unexpected(platform::CredentialError{platform::CredentialFailure::Failed, *get_failure});
    const auto it = entries.find(std::string(service) + "/" + std::string(account));
    if (it == entries.end())
      return std::unexpected(platform::CredentialError{platform::CredentialFailure::NotFound, "no entry"});
    return it->second;
  }
  std::expected<void, platform::CredentialError> set_secret(std::string_view service, std::string_view account,
                                                            std::string_view secret) override {
    ++sets;
    if (set_failure) return std::unexpected(platform::CredentialError{platform::CredentialFailure::Failed, *set_failure});
    entries[std::string(service) + "/" + std::string(account)] = std::string(secret);
    return {};
  }
  std::string& master_entry() { return entries["zelt-agent/master-key"]; }

  bool answers = true;
  std::optional<std::string> get_failure, set_failure;
  std::map<std::string, std::string> entries;
  int gets = 0, sets = 0;
};

class KeyChainTest : public ::testing::Test {
 protected:
  KeyChainSources sources(const std::filesystem::path& folder, std::string machine = "machine-1",
                          bool disabled = false) {
    KeyChainSources s;
    s.credential_store = &store_;
    s.keyring_disabled = [disabled] { return disabled; };
    s.machine_identifier = [machine]() -> Result<std::string> {
      if (machine.empty()) return std::unexpected(Error("no machine id"));
      return machine;
    };
    s.local_app_data_dir = [] { return std::optional<std::filesystem::path>("/home/someone/.local/share"); };
    s.key_folder = [folder] { return folder; };
    return s;
  }
  // The stored form of `plain` under `key`, as an older run would have written it.
  static std::string encrypted_under(const SymmetricKey& key, std::string_view plain) {
    const std::string nonce(kNonceBytes, '\x42');
    return std::string(kEncryptedPrefix) + base64_encode(nonce + *aes256_gcm_seal(key, nonce, plain));
  }

  zelt::testing::ScopedTempDir dir_;
  MemoryCredentialStore store_;
};

TEST_F(KeyChainTest, EncryptsToThePrefixedFormAndBack) {
  KeyChain chain(sources(dir_ / "ai"));
  const auto a = chain.encrypt_secret("sk-live 密钥");
  const auto b = chain.encrypt_secret("sk-live 密钥");
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(a->starts_with("zeltv0_enc$"));
  const auto raw = base64_decode(a->substr(11));
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->size(), kNonceBytes + std::string("sk-live 密钥").size() + kTagBytes);
  EXPECT_NE(*a, *b);  // a fresh nonce each time
  EXPECT_EQ(chain.decrypt_with_fallback_key(*a), "sk-live 密钥");
  EXPECT_EQ(chain.decrypt_with_fallback_key(*b), "sk-live 密钥");
}

TEST_F(KeyChainTest, PassesThroughEmptyPlainAndEncryptedTexts) {
  KeyChain chain(sources(dir_ / "ai"));
  const struct {
    const char* text;
    bool encrypt;  // through encrypt_secret, else decrypt_with_fallback_key
  } cases[] = {{"", true}, {"", false}, {"zeltv0_enc$whatever follows", true},
               {"zeltv0_enc", false}, {"plain api key", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto out = c.encrypt ? chain.encrypt_secret(c.text) : chain.decrypt_with_fallback_key(c.text);
    EXPECT_EQ(out, std::string(c.text));
  }
  EXPECT_EQ(store_.gets, 0) << "nothing to do needs no key";
}

TEST_F(KeyChainTest, MalformedEncryptedTextsFailWithTheirTexts) {
  KeyChain chain(sources(dir_ / "ai"));
  EXPECT_EQ(chain.decrypt_with_fallback_key("zeltv0_enc$" + base64_encode(std::string(11, 'x'))).error().message,
            "加密数据格式错误");
  EXPECT_EQ(chain.decrypt_with_fallback_key("zeltv0_enc$not*base64").error().message,
            "Base64 解码失败: Invalid symbol 42, offset 3.");
}

TEST_F(KeyChainTest, AValueOfAnotherMachineFailsUnderEveryKey) {
  KeyChain here(sources(dir_ / "here", "machine-here"));
  MemoryCredentialStore other_store;
  auto other_sources = sources(dir_ / "there", "machine-there");
  other_sources.credential_store = &other_store;
  other_sources.local_app_data_dir = [] { return std::optional<std::filesystem::path>("/home/other/.local/share"); };
  KeyChain there(std::move(other_sources));
  const auto stored = there.encrypt_secret("their secret");
  ASSERT_TRUE(stored);
  const auto out = here.decrypt_with_fallback_key(*stored);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "解密失败（可能换了机器或数据损坏）: AES-256-GCM 认证失败");
}

TEST_F(KeyChainTest, CreatesTheCredentialStoreKeyOnceAndReusesIt) {
  KeyChain first(sources(dir_ / "ai"));
  const auto key = first.load_master_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->source, MasterKeySource::CredentialStore);
  EXPECT_EQ(store_.master_entry().size(), 44u);  // 32 bytes in padded base64
  KeyChain second(sources(dir_ / "ai"));
  const auto again = second.load_master_key();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->key, key->key);
  EXPECT_EQ(store_.sets, 1);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ai" / "master_key")) << "the store's key needs no file";
}

TEST_F(KeyChainTest, CredentialStoreTextsAreBase64FirstThenHex) {
  const std::string hex32 = hex_encode_lower(std::string(32, '\x5a'));
  const struct {
    std::string text;
    const char* error;  // empty: accepted
  } cases[] = {
      {base64_encode(std::string(32, '\x11')), ""},
      {"  " + base64_encode(std::string(32, '\x11')) + "\n", ""},
      {hex32, "keyring 主密钥长度错误（期望 32，实际 48）"},  // 64 hex digits are valid base64
      {hex32 + "5a", "keyring 主密钥长度错误（期望 32，实际 33）"},
      {base64_encode(std::string(16, '\x11')), "keyring 主密钥长度错误（期望 32，实际 16）"},
      {"", "keyring 主密钥长度错误（期望 32，实际 0）"},
      {"\t\n", "keyring 主密钥长度错误（期望 32，实际 0）"},
      {hex32.substr(1), "keyring 主密钥格式无效（非 base64/hex）: Odd number of digits"},
      {hex32 + "5", "keyring 主密钥格式无效（非 base64/hex）: Odd number of digits"},
      {hex32 + "zz", "keyring 主密钥格式无效（非 base64/hex）: Invalid character 'z' at position 64"},
      {hex32 + "0g", "keyring 主密钥格式无效（非 base64/hex）: Invalid character 'g' at position 65"},
      {"g" + hex32 + "0", "keyring 主密钥格式无效（非 base64/hex）: Invalid character 'g' at position 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto key = parse_master_key_text(c.text);
    if (std::string_view(c.error).empty()) {
      EXPECT_TRUE(key);
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().message, c.error);
    }
  }
}

TEST_F(KeyChainTest, ABrokenCredentialStoreFallsBackToAPrivateKeyFile) {
  const struct {
    const char* name;
    std::function<void(MemoryCredentialStore&)> breakage;
    const char* warning;
  } cases[] = {
      {"read fails", [](MemoryCredentialStore& s) { s.get_failure = "bus gone"; },
       "keyring 取密钥失败（读取 keyring 主密钥失败: bus gone）⇒ 回退本机随机主密钥/机器绑定"},
      {"write fails", [](MemoryCredentialStore& s) { s.set_failure = "locked"; },
       "写入 keyring 主密钥失败（已用持久化副本兜底）: locked"},
      {"bad entry", [](MemoryCredentialStore& s) { s.master_entry() = "not a key"; },
       "keyring 取密钥失败（keyring 主密钥格式无效（非 base64/hex）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    store_ = MemoryCredentialStore();
    c.breakage(store_);
    const auto folder = dir_ / c.name / "ai";
    LogWatch log;
    KeyChain chain(sources(folder));
    const auto key = chain.load_master_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->source, MasterKeySource::LocalKeyFile);
    EXPECT_TRUE(log.contains(c.warning));
    EXPECT_EQ(file_mode(folder / "master_key"), 0600u);
    EXPECT_EQ(file_mode(folder), 0700u);
    EXPECT_EQ(base64_decode(read_file(folder / "master_key"))->size(), 32u);
    // The same file gives the same key to the next chain (another process).
    EXPECT_EQ(KeyChain(sources(folder)).load_master_key()->key, key->key);
  }
}

TEST_F(KeyChainTest, SwitchedOffKeyringIsNeverAsked) {
  KeyChain chain(sources(dir_ / "ai", "machine-1", /*disabled=*/true));
  const auto enc = chain.encrypt_secret("v");
  ASSERT_TRUE(enc);
  EXPECT_EQ(chain.decrypt_with_fallback_key(*enc), "v");
  EXPECT_EQ(store_.gets + store_.sets, 0);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ai" / "master_key"));

  // The switch is the variable's presence: an empty value switches off too.
  zelt::testing::ScopedEnv empty("ZELT_DISABLE_OS_KEYRING", std::string());
  EXPECT_TRUE(system_key_chain_sources().keyring_disabled());
  zelt::testing::ScopedEnv unset("ZELT_DISABLE_OS_KEYRING", std::nullopt);
  EXPECT_FALSE(system_key_chain_sources().keyring_disabled());
}

TEST_F(KeyChainTest, OlderKeySourcesStillOpenTheirValues) {
  KeyChain chain(sources(dir_ / "ai"));
  const auto machine = *pbkdf2_hmac_sha256("machine-1", "zelt-agent:kdf/1", kDerivationIterations);
  const auto legacy = *pbkdf2_hmac_sha256("/home/someone/.local/share", "zelt-agent:kdf/1", kDerivationIterations);
  const auto local = *chain.load_or_create_local_master_key();
  ASSERT_EQ(chain.load_master_key()->source, MasterKeySource::CredentialStore);

  EXPECT_EQ(chain.decrypt_with_fallback_key(encrypted_under(machine, "from machine key")), "from machine key");
  EXPECT_EQ(chain.decrypt_with_fallback_key(encrypted_under(local, "from key file")), "from key file");
  LogWatch log;
  EXPECT_EQ(chain.decrypt_with_fallback_key(encrypted_under(legacy, "from legacy key")), "from legacy key");
  EXPECT_EQ(log.count("用旧 fallback 密钥解出了历史值（下次写入会改用新密钥）"), 1u);
  // Written again, the value is under the master key.
  const auto rewritten = chain.encrypt_secret("from legacy key");
  const auto raw = *base64_decode(rewritten->substr(11));
  EXPECT_EQ(aes256_gcm_open(chain.load_master_key()->key, raw.substr(0, 12), raw.substr(12)), "from legacy key");
}

TEST_F(KeyChainTest, RefusesToEncryptUnderTheDerivableMachineKey) {
  // A file where the key folder should be: neither the key file nor a folder can be made.
  write_file(dir_ / "blocked", "a file");
  KeyChain chain(sources(dir_ / "blocked" / "ai", "machine-1", /*disabled=*/true));
  LogWatch log;
  const auto key = chain.load_master_key();
  ASSERT_TRUE(key);
  EXPECT_EQ(key->source, MasterKeySource::MachineBound);
  EXPECT_TRUE(log.contains("本机随机主密钥不可用（创建密钥目录失败（"));
  const auto enc = chain.encrypt_secret("never under a derivable key");
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().message, "凭据库与本机主密钥文件均不可用，拒绝用可推导的机器绑定密钥加密");
  // Values an older run wrote under it still open.
  const auto machine = *pbkdf2_hmac_sha256("machine-1", "zelt-agent:kdf/1", kDerivationIterations);
  EXPECT_EQ(chain.decrypt_with_fallback_key(encrypted_under(machine, "old")), "old");
}

TEST_F(KeyChainTest, KeySaltStandsInForAnUnreadableMachineIdentifier) {
  const auto folder = dir_ / "ai";
  write_file(folder / "key_salt", base64_encode(std::string(15, 's')));
  KeyChain chain(sources(folder, /*machine=*/""));
  LogWatch log;
  const auto first = chain.machine_bound_key();
  ASSERT_TRUE(first);
  EXPECT_TRUE(log.contains("无法获取 machine_uid（no machine id），改用本机随机盐派生密钥"));
  EXPECT_TRUE(log.contains("本机密钥盐文件内容不可用，将重新生成: " + (folder / "key_salt").string()));
  const auto salt = base64_decode(read_file(folder / "key_salt"));
  ASSERT_TRUE(salt);
  EXPECT_EQ(salt->size(), 32u);
  EXPECT_EQ(file_mode(folder / "key_salt"), 0600u);
  // The new salt is kept: another chain derives the same key from it.
  EXPECT_EQ(*KeyChain(sources(folder, "")).machine_bound_key(), *first);
}

TEST_F(KeyChainTest, ABrokenLocalKeyFileSaysWhatIsWrong) {
  const auto folder = dir_ / "ai";
  const auto path = (folder / "master_key").string();
  const struct {
    std::string content;
    std::string error;
  } cases[] = {
      {"%%%", "本机主密钥格式损坏（" + path + "）: Invalid symbol 37, offset 0."},
      {base64_encode(std::string(16, 'k')), "本机主密钥长度错误（" + path + "，期望 32，实际 16）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write_file(folder / "master_key", c.content);
    EXPECT_EQ(KeyChain(sources(folder)).load_or_create_local_master_key().error().message, c.error);
  }
}

}  // namespace
}  // namespace zelt::secret_guard
