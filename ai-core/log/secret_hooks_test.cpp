#include "log/secret_hooks.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace zelt::log {
namespace {

TEST(SecretHooksTest, DefaultsAreIdentityAndNoScan) {
  reset_secret_guard_hooks();
  EXPECT_EQ(redact_secrets_in_text("token sk-123"), "token sk-123");
  scan_shell_command_secrets("mysql -pSECRET");  // nothing installed: nothing happens
}

TEST(SecretHooksTest, InstallingOneFunctionKeepsTheOther) {
  std::vector<std::string> scanned;
  install_secret_guard_hooks({.redact_secrets_in_text = {},
                              .scan_shell_command_secrets =
                                  [&](std::string_view t) { scanned.emplace_back(t); }});
  install_secret_guard_hooks({.redact_secrets_in_text = [](std::string_view) { return std::string("***"); },
                              .scan_shell_command_secrets = {}});
  EXPECT_EQ(redact_secrets_in_text("x"), "***");
  scan_shell_command_secrets("  \t\n");  // blank: not handed on
  scan_shell_command_secrets("curl -u a:b");
  EXPECT_EQ(scanned, std::vector<std::string>{"curl -u a:b"});
  reset_secret_guard_hooks();
  EXPECT_EQ(redact_secrets_in_text("x"), "x");
}

TEST(SecretHooksTest, ScopeGuardSetsTrimmedLabelAndGivesThePreviousScope) {
  const struct {
    const char* label;
    bool flag;
    SecretScope expected;
  } cases[] = {
      {"系统日志", true, {"系统日志", true}},
      {"  owner \t", false, {"owner", false}},
      {"   ", true, {std::nullopt, true}},
      {"\u3000", false, {std::nullopt, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    set_thread_secret_scope({"before", false});
    const SecretScope previous = secret_scope_guard(c.label, c.flag);
    EXPECT_EQ(previous, (SecretScope{"before", false}));
    EXPECT_EQ(thread_secret_scope(), c.expected);
  }
  set_thread_secret_scope({});
}

TEST(SecretHooksTest, ScopeAndVaultDepthArePerThread) {
  secret_scope_guard("main", true);
  VaultLockDepthGuard outer;
  {
    VaultLockDepthGuard inner;
    EXPECT_EQ(vault_lock_depth(), 2u);
  }
  EXPECT_EQ(vault_lock_depth(), 1u);
  std::thread([] {
    EXPECT_EQ(vault_lock_depth(), 0u);
    EXPECT_EQ(thread_secret_scope(), SecretScope{});
  }).join();
  set_thread_secret_scope({});
}

}  // namespace
}  // namespace zelt::log
