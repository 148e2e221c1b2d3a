#include "ai/secret_guard/log_hooks.hpp"

#include <gtest/gtest.h>

#include "ai/secret_guard/secret_reference.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "base/process.hpp"
#include "log/log.hpp"

namespace zelt::secret_guard {
namespace {

using testing::LogWatch;

const std::string kLoggedPem =
    "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ\n-----END OPENSSH PRIVATE KEY-----";

std::string reference_of(std::string_view value) { return make_secret_reference(vault_entry_id(value)); }

using LogHooksTest = testing::VaultTest;

TEST_F(LogHooksTest, AnInlineShellPasswordReachesTheLogAsAReference) {
  LogWatch log;
  log::info("tool.shell", "运行命令: mysql -uroot -pHunter2Log9x appdb");
  EXPECT_EQ(log.count("运行命令: mysql -uroot -p" + reference_of("Hunter2Log9x") + " appdb"), 1u);
  EXPECT_EQ(log.count("Hunter2Log9x"), 0u);
  // The scan vaulted it, so it is masked in every later text too.
  EXPECT_EQ(vault_get_by_id(vault_entry_id("Hunter2Log9x")), "Hunter2Log9x");
  log::warn("tool.shell", "失败: password Hunter2Log9x rejected");
  EXPECT_EQ(log.count("失败: password " + reference_of("Hunter2Log9x") + " rejected"), 1u);
}

TEST_F(LogHooksTest, APrivateKeyIsVaultedWhereTextIsRedactedAndMaskedInTheLog) {
  EXPECT_EQ(redact_secrets_in_text("key follows\n" + kLoggedPem + "\nthanks"), "key follows\n" + reference_of(kLoggedPem) + "\nthanks");
  const auto entries = list_vault_entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "private_key");

  unload_secret_vault();
  std::filesystem::remove_all(ai_dir());
  const std::string other = "-----BEGIN EC PRIVATE KEY-----\nMHcCAQEEIBkg4LVWM9nuwNSk3yByxZpYRTBnVJk5\n-----END EC PRIVATE KEY-----";
  LogWatch log;
  log::info("app", "loaded " + other);
  EXPECT_EQ(log.count("loaded " + reference_of(other)), 1u);
  EXPECT_EQ(log.count("MHcCAQEEIBkg4LVWM9nuwNSk3yByxZpYRTBnVJk5"), 0u);
  EXPECT_TRUE(list_vault_entries().empty()) << "log lines never fill the vault";
}

TEST_F(LogHooksTest, ProcessLogsAndJournalsHoldNoVaultedValue) {
  const std::vector<std::string> lines = {
      "运行命令: psql --password=Child-Pass-77 -h db",
      "export GITHUB_TOKEN=ghp_childtoken9876543",
      "配置: redis://:cache-pw-31@cache:6379/0",
      "Authorization: Bearer child-bearer-token-5150",
      "key " + kLoggedPem,
  };
  for (const auto& line : lines) {
    base::ProcessCommand child;
    child.program = ZELT_VAULT_CHILD;
    child.arg("log").arg(line).env("ZELT_DATA_DIR", dir_.path().string()).env("ZELT_DISABLE_OS_KEYRING", "1");
    auto run = base::run_captured(child);
    ASSERT_TRUE(run) << run.error().message;
    ASSERT_EQ(run->status.code, 0) << run->err;
  }
  const auto logs = dir_ / "logs";
  ASSERT_TRUE(std::filesystem::exists(logs / "zelt-agent.log"));
  ASSERT_TRUE(std::filesystem::exists(logs / "zelt-agent-chat.log"));
  std::set<std::string> values = {"Child-Pass-77", "ghp_childtoken9876543", "cache-pw-31", "child-bearer-token-5150",
                                  "b3BlbnNzaC1rZXktdjEAAAAABG5vbmUAAAAEbm9uZQ"};
  std::set<std::string> vaulted;
  for (const auto& e : list_vault_export_entries()) vaulted.insert(e.value);
  EXPECT_EQ(vaulted, (std::set<std::string>{"Child-Pass-77", "ghp_childtoken9876543"}))
      << "the child's scan vaulted the shell values; the rest was masked without entering the vault";
  EXPECT_EQ(testing::clear_values_in_files(logs, values), std::vector<std::string>{});
  const std::string chat = testing::read_file(logs / "zelt-agent-chat.log");
  EXPECT_NE(chat.find("--password=" + reference_of("Child-Pass-77")), std::string::npos) << chat;
}

}  // namespace
}  // namespace zelt::secret_guard
