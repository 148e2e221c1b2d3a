#include "ai/secret_guard/local_master_key.hpp"

#include <gtest/gtest.h>

#include "ai/secret_guard/binary_text.hpp"
#include "ai/secret_guard/key_chain.hpp"
#include "ai/secret_guard/test_support.hpp"

namespace zelt::secret_guard {
namespace {

std::string local_key_bytes() {
  std::string bytes;
  for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<char>(0xA0 + i));
  return bytes;
}

TEST(LocalMasterKeyFile, ReadsTheTextAndNamesEachFault) {
  zelt::testing::ScopedTempDir dir;
  const auto path = dir / "ai" / "master_key";
  const std::string shown = path.string();
  const std::string text = base64_encode(local_key_bytes());
  ASSERT_EQ(text.size(), 44u);
  const struct {
    std::string name;
    std::string content;
    std::string error;  // empty: the key reads back
  } cases[] = {
      {"as written", text, ""},
      {"line feed", text + "\n", ""},
      {"carriage return and line feed", text + "\r\n", ""},
      {"blanks and tabs around", " \t" + text + " \u3000", ""},
      {"no final =", text.substr(0, 43), "本机主密钥格式损坏（" + shown + "）: Invalid padding"},
      {"white space inside", text.substr(0, 20) + " " + text.substr(20),
       "本机主密钥格式损坏（" + shown + "）: Invalid symbol 32, offset 20."},
      {"empty", "", "本机主密钥长度错误（" + shown + "，期望 32，实际 0）"},
      {"only white space", " \r\n\t ", "本机主密钥长度错误（" + shown + "，期望 32，实际 0）"},
      {"16 bytes", base64_encode(std::string(16, 'k')), "本机主密钥长度错误（" + shown + "，期望 32，实际 16）"},
      {"not UTF-8", "\xff\xfe" + text, "读取本机主密钥失败（" + shown + "）: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(path, c.content);
    const auto key = read_local_master_key(path);
    if (c.error.empty()) {
      ASSERT_TRUE(key) << key.error().message;
      EXPECT_EQ(*key, SymmetricKey::from_bytes(local_key_bytes()));
    } else {
      ASSERT_FALSE(key);
      EXPECT_EQ(key.error().message, c.error);
      EXPECT_EQ(key.error().message.find(text.substr(0, 8)), std::string::npos) << "no key text in an error";
    }
  }
}

TEST(LocalMasterKeyFile, AMissingFileIsAReadFailureAndStaysMissing) {
  zelt::testing::ScopedTempDir dir;
  const auto path = dir / "master_key";
  const auto key = read_local_master_key(path);
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error().message, "读取本机主密钥失败（" + path.string() + "）: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(LocalMasterKeyFile, TheLoadersFileReadsBackAndItsWriteErrorNamesThePath) {
  zelt::testing::ScopedTempDir dir;
  KeyChainSources sources;
  sources.key_folder = [&dir] { return dir / "ai"; };
  const auto created = KeyChain(std::move(sources)).load_or_create_local_master_key();
  ASSERT_TRUE(created);
  const auto path = dir / "ai" / "master_key";
  const auto written = testing::read_file(path);
  EXPECT_EQ(written.size(), 44u) << "44 characters, no line break";
  EXPECT_EQ(testing::file_mode(path), 0600u);
  EXPECT_EQ(testing::file_mode(dir / "ai"), 0700u);
  EXPECT_EQ(read_local_master_key(path), *created);

  EXPECT_EQ(local_master_key_write_error("/d/ai/master_key", Error("No space left on device")).message,
            "写入本机主密钥失败（/d/ai/master_key）: No space left on device");
}

}  // namespace
}  // namespace zelt::secret_guard
