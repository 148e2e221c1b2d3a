// The password tool through the dispatcher, over a vault in a temporary data folder.
#include "ai/builtin_tools/password_tool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <argon2.h>
#include <crypt.h>

#include <regex>

#include "ai/secret_guard/secret_reference.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/builtin_tools/builtin_testing.hpp"
#include "base/file_bytes.hpp"

namespace zelt::tools::builtin {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

class PasswordToolTest : public testing::BuiltinBodiesTest {
 protected:
  void SetUp() override {
    BuiltinBodiesTest::SetUp();
    secret_guard::unload_secret_vault();
  }
  void TearDown() override {
    secret_guard::unload_secret_vault();
    BuiltinBodiesTest::TearDown();
  }

  auto call(json arguments) { return call_text("generate_password", std::move(arguments)); }

  // The stored value of each reference in `text`, in order.
  static std::vector<std::string> stored_values(std::string_view text) {
    std::vector<std::string> values;
    for (const auto& span : secret_guard::find_secret_references(text))
      values.push_back(secret_guard::vault_get_by_id(span.id).value_or("<missing>"));
    return values;
  }

  zelt::testing::ScopedTempDir data_dir_;
  zelt::testing::ScopedEnv data_{"ZELT_DATA_DIR", data_dir_.path().string()};
  zelt::testing::ScopedEnv keyring_{"ZELT_DISABLE_OS_KEYRING", "1"};
};

TEST_F(PasswordToolTest, NoArgumentsGiveOneVaultedPasswordAndOnlyItsReference) {
  const auto result = call(json::object());
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(*result, StartsWith("✅ 已生成 1 个强随机密码（20 字符，熵≈126 bits），已存入本地加密保险箱"
                                  "（用户可在「保险箱」中查看与复制）。\n\n{{secret:"));
  EXPECT_THAT(*result, EndsWith("}}\n\n用法：写文件或 shell 命令中直接引用句柄，执行时本地自动代换为真值；请勿猜测或要求回显。"));
  const auto values = stored_values(*result);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].size(), 20u);
  EXPECT_EQ(result->find(values[0]), std::string::npos);
  // Neither the vault (encrypted) nor a log line under the data folder holds it in the clear.
  for (const auto& item : std::filesystem::recursive_directory_iterator(data_dir_.path())) {
    if (!item.is_regular_file()) continue;
    const auto bytes = base::read_file_bytes(item.path());
    ASSERT_TRUE(bytes && *bytes);
    EXPECT_EQ((*bytes)->find(values[0]), std::string::npos) << item.path();
  }
  const auto entries = secret_guard::list_vault_export_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "password");
  EXPECT_EQ(entries[0].source, "tool");
  EXPECT_EQ(entries[0].category, "AI 生成");
  EXPECT_TRUE(entries[0].ai_usable);
}

TEST_F(PasswordToolTest, TheRulesAreToldInOrderBeforeAnythingIsStored) {
  const json no_classes = {{"uppercase", false}, {"lowercase", false}, {"digits", false}, {"symbols", false}};
  struct Case {
    json arguments;
    const char* error;
  };
  const Case cases[] = {
      {{{"length", 7}, {"count", 0}}, "length 须在 8–256 之间，收到 7"},
      {{{"length", 257}}, "length 须在 8–256 之间，收到 257"},
      {no_classes, "至少启用一类字符（大写/小写/数字/符号）"},
      {{{"count", 0}, {"cost", 3}}, "count 须在 1–10 之间，收到 0"},
      {{{"count", 11}}, "count 须在 1–10 之间，收到 11"},
      {{{"cost", 3}}, "cost（bcrypt）须在 4–15 之间"},
      {{{"cost", 16}, {"hash", "md5"}}, "cost（bcrypt）须在 4–15 之间"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(call(c.arguments), std::unexpected(std::string(c.error)));
  }
  EXPECT_TRUE(secret_guard::list_vault_export_entries().empty());
}

TEST_F(PasswordToolTest, ArgumentsOfTheWrongTypeTakeTheirDefaults) {
  const auto result = call({{"count", "3"}, {"length", -4}, {"symbols", "no"}, {"include_symbols", false},
                            {"purpose", 7}, {"hash", json::array()}});
  ASSERT_TRUE(result) << result.error();
  const auto values = stored_values(*result);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].size(), 20u);
  EXPECT_EQ(values[0].find_first_of("!@#$%^&*()-_=+[]{};:,.?"), std::string::npos) << "include_symbols is read";
  EXPECT_THAT(*result, HasSubstr("熵≈117 bits"));  // log2(52 + 10 - 5) × 20
  EXPECT_THAT(*result, ::testing::Not(HasSubstr("用途")));
}

TEST_F(PasswordToolTest, HashesFollowEachReference) {
  const auto result = call({{"count", 2}, {"hash", "sha256"}, {"purpose", "db admin"}});
  ASSERT_TRUE(result) << result.error();
  const std::regex line(R"(\{\{secret:[^}]+\}\}   sha256: [0-9a-f]{64}\n)");
  EXPECT_EQ(std::distance(std::sregex_iterator(result->begin(), result->end(), line), std::sregex_iterator()), 2);
  EXPECT_THAT(*result, EndsWith("\n用途：db admin"));
  for (const auto& e : secret_guard::list_vault_export_entries()) EXPECT_EQ(e.note, "db admin");

  const auto bcrypt = call({{"hash", "bcrypt"}, {"cost", 4}, {"length", 72}});
  ASSERT_TRUE(bcrypt) << bcrypt.error();
  const auto hash_at = bcrypt->find("   bcrypt: $2b$04$");
  ASSERT_NE(hash_at, std::string::npos);
  const std::string hash = bcrypt->substr(hash_at + 11, 60);
  crypt_data data{};
  EXPECT_EQ(std::string(crypt_rn(stored_values(*bcrypt).at(0).c_str(), hash.c_str(), &data, sizeof data)), hash);
  EXPECT_THAT(*bcrypt, HasSubstr("\n（哈希串可直接写入目标系统的密码存储字段；argon2 为新系统首选，md5 仅限旧系统兼容。）"));

  const auto argon = call({{"hash", "argon2"}, {"argon2_memory_kib", 64}, {"argon2_iterations", 1}});
  ASSERT_TRUE(argon) << argon.error();
  const auto phc_at = argon->find("$argon2id$v=19$m=64,t=1,p=1$");
  ASSERT_NE(phc_at, std::string::npos);
  const std::string phc = argon->substr(phc_at, argon->find('\n', phc_at) - phc_at);
  const std::string value = stored_values(*argon).at(0);
  EXPECT_EQ(argon2id_verify(phc.c_str(), value.data(), value.size()), ARGON2_OK);
}

TEST_F(PasswordToolTest, AHashingErrorKeepsThePasswordsStoredBeforeIt) {
  EXPECT_EQ(call({{"count", 3}, {"hash", "SHA256"}}),
            std::unexpected(std::string("未知 hash 算法 `SHA256`（支持 none/md5/sha256/bcrypt/argon2）")));
  EXPECT_EQ(secret_guard::list_vault_export_entries().size(), 1u);
  EXPECT_EQ(call({{"hash", "bcrypt"}, {"length", 73}}),
            std::unexpected(std::string(
                "bcrypt 只取前 72 字节：length=73 会被静默截断。请将 length 降到 ≤64，或改用 hash=argon2")));
  const auto huge = call({{"hash", "argon2"}, {"argon2_memory_kib", 4294967295u}});
  ASSERT_FALSE(huge);
  EXPECT_THAT(huge.error(), StartsWith("argon2 参数无效: "));
  EXPECT_EQ(secret_guard::list_vault_export_entries().size(), 3u);
}

}  // namespace
}  // namespace zelt::tools::builtin
