#include "ai/secret_guard/shell_secret_scan.hpp"

#include <gtest/gtest.h>

#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/test_support.hpp"

namespace zelt::secret_guard {
namespace {

class ShellSecretScanTest : public testing::VaultTest {
 protected:
  std::set<std::string> vaulted() {
    std::set<std::string> values;
    for (const auto& e : list_vault_export_entries()) values.insert(e.value);
    return values;
  }
};

TEST_F(ShellSecretScanTest, RegistersInlineSecretsOfACommand) {
  const struct {
    const char* command;
    std::size_t count;
    std::set<std::string> values;
  } cases[] = {
      {"mysql --password='S3cr3tpass' db", 1, {"S3cr3tpass"}},
      {"mysql --password='S3cr3t pass' db", 1, {"S3cr3t"}},  // quotes are not read: tokens end at spaces
      {"mysql --password=$DB_PASS db", 0, {}},
      {"curl --token={abc} x", 0, {}},
      {"mysql -uroot -pHunter22 db", 1, {"Hunter22"}},
      {"mysql -pabc db", 0, {}},
      {"mysql -pabcdefghijklmnopq db", 1, {"abcdefghijklmnopq"}},
      {"ssh -p 2222 host", 0, {}},
      {"ssh -p Mix3dPass host", 1, {"Mix3dPass"}},
      {"tool --token abcdef123 --secret 'zyx987wvu'", 2, {"abcdef123", "zyx987wvu"}},
      {"tool --user someone-long", 0, {}},
      {"export GITHUB_TOKEN=ghp_literal123\nrun", 1, {"ghp_literal123"}},
      {"export  API_KEY=\"quoted-key-1\"  ", 1, {"\"quoted-key-1\""}},  // as written
      {"MY TOKEN=abcdefgh", 0, {}},
      {"TOKEN=abcd", 0, {}},
      {"   ", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    unload_secret_vault();
    std::filesystem::remove_all(ai_dir());
    EXPECT_EQ(scan_shell_command_secrets(c.command), c.count);
    EXPECT_EQ(vaulted(), c.values);
  }
}

TEST_F(ShellSecretScanTest, SearchCommandsAreNotScannedUnlessChained) {
  const struct {
    const char* command;
    std::size_t count;
  } cases[] = {
      {"grep --password=Hunter22x src/", 0},
      {"/usr/bin/rg -pHunter22x", 0},
      {"git grep --token=Hunter22x", 0},
      {"git log --token=Hunter22x", 1},
      {"cat f | grep --password=Hunter22x", 1},
      {"rg x && mysql -pHunter22x", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(scan_shell_command_secrets(c.command), c.count);
  }
}

TEST_F(ShellSecretScanTest, NotesNameTheOptionAndCountExistingValues) {
  auto scope = secret_scope_guard("shell 调用参数", false);
  EXPECT_EQ(scan_shell_command_secrets("psql --password=Abc123xyz -pAbc123xyz\nDB_PASSWORD=Abc123xyz"), 3u);
  const auto entries = list_vault_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "password");
  EXPECT_EQ(entries[0].note, "来自 shell 命令的 --password 参数（shell 调用参数）");
  EXPECT_FALSE(entries[0].ai_usable);
  unload_secret_vault();
  std::filesystem::remove_all(ai_dir());
  scan_shell_command_secrets("x -pAbc123xyz");
  EXPECT_EQ(list_vault_entries()[0].note, "来自 shell 命令的 -p 连写参数（shell 调用参数）");
  unload_secret_vault();
  std::filesystem::remove_all(ai_dir());
  scan_shell_command_secrets("export DB_PASSWORD=Abc123xyz");
  EXPECT_EQ(list_vault_entries()[0].note, "来自 shell 命令的 DB_PASSWORD= 赋值（shell 调用参数）");
}

}  // namespace
}  // namespace zelt::secret_guard
