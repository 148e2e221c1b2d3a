// API hosts with a stand-in `ssh` first on the search path: it counts its runs, records its
// arguments and runs the real `ssh -G` with a configuration of the test's own.
#include "git/ssh_alias.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::git {
namespace {

constexpr std::string_view kUnresolved =
    "远端是 SSH 别名 `{0}`，但 `ssh -G {0}` 没解析出真实域名 —— 协作页走 HTTPS API，请在 ⚙ 设置里给凭据填 host（如 "
    "gitlab.example.com:端口），或改用 https 远端";
constexpr std::string_view kNoHost =
    "这个项目没有可识别的远端，凭据里也没填 host —— 先在 Git 面板的「⚙ 设置」里配一份凭据（**host 填 API 地址**，自建实例要带端口）";

class SshAliases : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/ssh")) GTEST_SKIP() << "no ssh client installed";
    std::ofstream(folder / "ssh_config") << "Host mapped\n  HostName git.real.example\n  Port 2222\n"
                                            "Host credmapped\n  HostName other.example\n"
                                            "Host credonly\n  HostName credonly.example\n";
    const auto ssh = folder / "bin" / "ssh";
    std::filesystem::create_directories(ssh.parent_path());
    std::ofstream(ssh) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (folder / "runs").string() << "'\n"
                       << "exec /usr/bin/ssh -F '" << (folder / "ssh_config").string() << "' \"$@\"\n";
    ::chmod(ssh.c_str(), 0755);
    path.emplace("PATH", (folder / "bin").string() + ":" + std::getenv("PATH"));
  }

  // The argument lines of the stand-in's runs so far.
  std::vector<std::string> runs() const {
    std::vector<std::string> lines;
    std::ifstream in(folder / "runs");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  static std::string unresolved(std::string_view alias) { return fmt::format(fmt::runtime(kUnresolved), alias); }

  zelt::testing::ScopedTempDir folder;
  std::optional<zelt::testing::ScopedEnv> path;
};

TEST_F(SshAliases, WhichHostsAreAliases) {
  const struct {
    const char* host;
    bool alias;
  } cases[] = {{"git.example.com", false}, {"git.example.com:8443", false}, {"localhost:3000", false},
               {"https://myforge/", true}, {"myforge:22", true},            {"  ", false},
               {"-oProxyCommand=x", false}, {"http://-F/", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_ssh_host_alias(c.host), c.alias);
  }
}

TEST_F(SshAliases, HostsThatAreNoAliasRunNothing) {
  const struct {
    const char* host;
    const char* cred_host;
    const char* api;
  } cases[] = {{"git.example.com", "", "git.example.com"},
               {"git.example.com:8443", "cred.example", "git.example.com:8443"},
               {"localhost:3000", "", "localhost:3000"},
               {" https://code.example/ ", "", "code.example"},
               {"-oProxyCommand=touch", "", "-oProxyCommand=touch"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(resolve_ssh_alias(c.host, c.cred_host), c.api);
  }
  EXPECT_EQ(resolve_api_host(std::nullopt, "   ").error(), kNoHost);
  EXPECT_TRUE(runs().empty());
}

TEST_F(SshAliases, AnAliasIsResolvedOnceAndTheCredentialHostWins) {
  // The resolved name carries no port, whatever the configuration says.
  EXPECT_EQ(resolve_ssh_alias("https://mapped/", ""), "git.real.example");
  EXPECT_EQ(resolve_ssh_alias("mapped", ""), "git.real.example");
  // With a credential host ssh still runs once for the alias, and the credential host is taken.
  EXPECT_EQ(resolve_ssh_alias("credmapped", " https://api.real.example:8443/ "), "api.real.example:8443");
  EXPECT_EQ(resolve_ssh_alias("credmapped", ""), "other.example");
  // An alias the configuration does not map is echoed back: unresolved, and remembered so.
  EXPECT_EQ(resolve_ssh_alias("echoed", "").error(), unresolved("echoed"));
  EXPECT_EQ(resolve_ssh_alias("echoed:2222", "").error(), unresolved("echoed"));
  EXPECT_EQ(resolve_ssh_alias("echoed", "cred.example"), "cred.example");
  EXPECT_EQ(runs(), (std::vector<std::string>{"-G mapped", "-G credmapped", "-G echoed"}));
}

TEST_F(SshAliases, TheApiHostOfANewRepository) {
  const ForgeRepo remote{"git.example.com", "team", "app"};
  auto api = resolve_api_host(remote, "");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->host, "git.example.com");
  EXPECT_EQ(api->owner, "team");
  // Without a remote a dot-less credential host with a port is resolved by its name alone.
  api = resolve_api_host(std::nullopt, "credonly:8443");
  ASSERT_TRUE(api);
  EXPECT_EQ(api->host, "credonly:8443");
  EXPECT_EQ(api->owner, std::nullopt);
  EXPECT_EQ(runs(), (std::vector<std::string>{"-G credonly"}));
}

}  // namespace
}  // namespace zelt::git
