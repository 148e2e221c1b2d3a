// `zelt-agent keys generate` through the real binary in a fresh data directory; the certificates
// are checked with the openssl program, as a user of the key set would check them.
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

const char* const kSetFiles[] = {"tokens.env", "ca.pem", "ca.key", "server.pem", "server.key", "client.pem", "client.key"};

class KeysGenerate : public AgentTest {
 protected:
  RunResult keys(std::vector<std::string> args) {
    args.insert(args.begin(), {"keys", "generate"});
    const mode_t old_mask = ::umask(022);
    RunResult r = agent(args, {{"ZELT_DISABLE_OS_KEYRING", "1"}});
    ::umask(old_mask);
    return r;
  }
  fs::path dir() const { return data_dir() / "keys"; }
  fs::path file(std::string_view name) const { return dir() / name; }
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::directory_iterator(dir())) out[entry.path().filename().string()] = read_all(entry.path());
    return out;
  }
  static RunResult openssl(const std::vector<std::string>& args) { return run_program("/usr/bin/openssl", args); }
  // The token after `key=` in `text`.
  static std::string token_after(const std::string& text, const std::string& key) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(text, m, std::regex(key + "=([^\\n\" ]*)"))) << key;
    return m.size() > 1 ? m[1].str() : std::string();
  }
};

TEST_F(KeysGenerate, AnMtlsRunWritesTheSevenFilesThatOpensslAccepts) {
  const RunResult r = keys({"--mtls", "--host", "192.168.1.10", "--host", "myhost.local"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  for (const char* name : kSetFiles) EXPECT_TRUE(fs::is_regular_file(file(name))) << name;
  EXPECT_EQ(snapshot().size(), 7u);

  for (const char* leaf : {"server.pem", "client.pem"}) {
    SCOPED_TRACE(leaf);
    const RunResult verified = openssl({"verify", "-CAfile", file("ca.pem").string(), file(leaf).string()});
    EXPECT_EQ(verified.exit_code, 0) << verified.out << verified.err;
  }

  const RunResult server = openssl({"x509", "-in", file("server.pem").string(), "-noout", "-text"});
  ASSERT_EQ(server.exit_code, 0) << server.err;
  // Hosts given on the command line replace the default pair: only they are named, sorted.
  EXPECT_THAT(server.out, HasSubstr("X509v3 Subject Alternative Name: \n                IP Address:192.168.1.10, DNS:myhost.local\n"));
  EXPECT_THAT(server.out, HasSubstr("Subject: CN = zelt-agent\n"));
  EXPECT_THAT(server.out, HasSubstr("Issuer: CN = zelt-agent-ca\n"));
  EXPECT_THAT(server.out, HasSubstr("Digital Signature, Key Encipherment"));
  EXPECT_THAT(server.out, HasSubstr("CA:FALSE"));
  EXPECT_THAT(server.out, HasSubstr("Not Before: Jan  1 00:00:00 1975 GMT"));
  EXPECT_THAT(server.out, HasSubstr("Not After : Jan  1 00:00:00 4096 GMT"));
  EXPECT_THAT(server.out, HasSubstr("ecdsa-with-SHA256"));
  EXPECT_THAT(server.out, HasSubstr("NIST CURVE: P-256"));
  EXPECT_THAT(server.out, ::testing::Not(HasSubstr("Extended Key Usage")));

  const RunResult client = openssl({"x509", "-in", file("client.pem").string(), "-noout", "-text"});
  EXPECT_THAT(client.out, HasSubstr("Subject: CN = zelt-agent-client\n"));
  EXPECT_THAT(client.out, HasSubstr("X509v3 Key Usage: critical\n                Digital Signature\n"));
  EXPECT_THAT(client.out, HasSubstr("DNS:myhost.local"));
  const RunResult ca = openssl({"x509", "-in", file("ca.pem").string(), "-noout", "-text"});
  EXPECT_THAT(ca.out, HasSubstr("Subject: CN = zelt-agent-ca\n"));
  EXPECT_THAT(ca.out, HasSubstr("Certificate Sign, CRL Sign"));
  EXPECT_THAT(ca.out, HasSubstr("CA:TRUE"));
  EXPECT_THAT(ca.out, ::testing::Not(HasSubstr("Subject Alternative Name")));

  for (const char* name : {"ca.pem", "ca.key", "server.pem", "server.key", "client.pem", "client.key"}) {
    SCOPED_TRACE(name);
    const std::string pem = read_all(file(name));
    ASSERT_FALSE(pem.empty());
    EXPECT_EQ(pem.back(), '\n');
    for (std::size_t at = pem.find('\n'); at != std::string::npos; at = pem.find('\n', at + 1))
      EXPECT_EQ(pem[at - 1], '\r') << "line feed at " << at;
  }
  const RunResult key = openssl({"pkey", "-in", file("server.key").string(), "-noout", "-text"});
  EXPECT_EQ(key.exit_code, 0) << key.err;
  EXPECT_THAT(read_all(file("server.key")), ::testing::StartsWith("-----BEGIN PRIVATE KEY-----\r\n"));

  const std::string api = token_after(r.out, "ZELT_AGENT_TOKEN");
  const std::string admin = token_after(r.out, "ZELT_AGENT_ADMIN_TOKEN");
  for (const std::string& token : {api, admin}) {
    EXPECT_EQ(token.size(), 43u) << token;
    EXPECT_EQ(token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << token;
  }
  const std::string d = dir().string();
  EXPECT_EQ(r.out, "已写入目录: " + d + "\n\nToken（亦见 " + d + "/tokens.env）:\n  ZELT_AGENT_TOKEN=" + api +
                       "\n  ZELT_AGENT_ADMIN_TOKEN=" + admin + "\n\nTLS:\n  --tls-cert " + d + "/server.pem\n  --tls-key  " +
                       d + "/server.key\n  --tls-client-ca " + d + "/ca.pem\n\n客户端 mTLS（Pelora Pad 面板）:\n  证书: " + d +
                       "/client.pem\n  私钥: " + d + "/client.key\n\n启动示例（内网可仅用 Token，无需 TLS）:\n"
                       "  zelt-agent serve --bind 0.0.0.0:9876 --token \"" + api + "\" --admin-token \"" + admin +
                       "\"\n\n启用 TLS 时:\n  zelt-agent serve --bind 0.0.0.0:9876 --token \"" + api +
                       "\" --admin-token \"" + admin + "\" --tls-cert " + d + "/server.pem --tls-key " + d +
                       "/server.key --tls-client-ca " + d + "/ca.pem\n\n加载 Token: source " + d + "/tokens.env\n");

  const std::string tokens = read_all(file("tokens.env"));
  EXPECT_EQ(tokens, "# zelt-agent 连接 Token（勿提交版本库）\nZELT_AGENT_TOKEN=" + api + "\nZELT_AGENT_ADMIN_TOKEN=" + admin + "\n");
  EXPECT_EQ(tokens.find('\n') + 1, 50u);

  EXPECT_EQ(mode_of(dir()), 0700u);
  for (const char* secret : {"tokens.env", "ca.key", "server.key", "client.key"}) EXPECT_EQ(mode_of(file(secret)), 0600u) << secret;
}

TEST_F(KeysGenerate, ApiTokenOnlyLeavesTheAdminTokenOut) {
  const RunResult r = keys({"--api-token-only"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string api = token_after(r.out, "ZELT_AGENT_TOKEN");
  EXPECT_EQ(read_all(file("tokens.env")), "# zelt-agent 连接 Token（勿提交版本库）\nZELT_AGENT_TOKEN=" + api + "\n");
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("ADMIN")));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("--admin-token")));
  EXPECT_TRUE(fs::exists(file("server.pem")));
}

TEST_F(KeysGenerate, ASecondRunNeedsForceAndForceRenewsEverything) {
  ASSERT_EQ(keys({"--mtls"}).exit_code, 0);
  const auto before = snapshot();

  const RunResult again = keys({"--mtls"});
  EXPECT_EQ(again.exit_code, 1);
  EXPECT_EQ(again.err, "Error: \"Token 文件已存在：" + file("tokens.env").string() + "（--force 覆盖）\"\n");
  EXPECT_EQ(snapshot(), before);

  const RunResult forced = keys({"--mtls", "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.err;
  const auto after = snapshot();
  ASSERT_EQ(after.size(), 7u);
  for (const auto& [name, content] : before) EXPECT_NE(after.at(name), content) << name;
  for (const char* secret : {"tokens.env", "ca.key", "server.key", "client.key"}) EXPECT_EQ(mode_of(file(secret)), 0600u) << secret;
}

TEST_F(KeysGenerate, TlsOnlyWithTokensOnlyIsRefusedAndTouchesNothing) {
  const RunResult r = keys({"--tls-only", "--tokens-only"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: \"请至少生成 Token 或 TLS 证书（默认两者都生成）\"\n");
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(KeysGenerate, AnExistingServerCertificateStopsTheRunAfterTheEarlierFiles) {
  fs::create_directories(dir());
  fs::permissions(dir(), fs::perms(0755));
  std::ofstream(file("server.pem")) << "mine";
  const RunResult r = keys({"--mtls"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: \"文件已存在: " + file("server.pem").string() + "（加 --force 覆盖）\"\n");
  EXPECT_EQ(read_all(file("server.pem")), "mine");
  for (const char* kept : {"tokens.env", "ca.pem", "ca.key"}) EXPECT_TRUE(fs::exists(file(kept))) << kept;
  EXPECT_FALSE(fs::exists(file("server.key")));
  EXPECT_EQ(mode_of(dir()), 0700u) << "a wider folder is tightened before a secret goes in";
  EXPECT_EQ(mode_of(file("tokens.env")), 0600u);
}

TEST_F(KeysGenerate, AnotherFolderTakesTheSetWithTheDefaultHosts) {
  const fs::path other = data_dir() / "elsewhere" / "set";
  const RunResult r = keys({"--dir", other.string(), "--tls-only"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(fs::exists(other / "tokens.env"));
  EXPECT_THAT(r.out, HasSubstr("加载 Token: source " + other.string() + "/tokens.env\n"));
  const RunResult server = openssl({"x509", "-in", (other / "server.pem").string(), "-noout", "-text"});
  EXPECT_THAT(server.out, HasSubstr("IP Address:127.0.0.1, DNS:localhost"));
  EXPECT_THAT(server.out, HasSubstr("Issuer: CN = zelt-agent\n"));
}

}  // namespace
}  // namespace zelt::testing
