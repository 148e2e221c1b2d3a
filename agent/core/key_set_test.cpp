#include "agent/core/key_set.hpp"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "agent/core/local_certificates.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/file_text.hpp"

namespace zelt::core {
namespace {
using zelt::testing::write_file;

namespace fs = std::filesystem;
using zelt::testing::ScopedEnv;
using zelt::testing::ScopedTempDir;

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

bool is_url_safe_token(const std::string& token) {
  return token.size() == 43 && token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
                                   std::string::npos;
}

// The subject alternative names of a PEM certificate as "IP:..." and "DNS:..." texts, in order.
std::vector<std::string> alternative_names_of(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  EXPECT_NE(certificate, nullptr);
  std::vector<std::string> out;
  if (certificate == nullptr) return out;
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_DNS) {
      out.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(name->d.dNSName)),
                                         static_cast<std::size_t>(ASN1_STRING_length(name->d.dNSName))));
    } else if (name->type == GEN_IPADD) {
      char text[INET6_ADDRSTRLEN] = {};
      const int size = ASN1_STRING_length(name->d.iPAddress);
      ::inet_ntop(size == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(name->d.iPAddress), text, sizeof text);
      out.push_back(std::string("IP:") + text);
    }
  }
  GENERAL_NAMES_free(names);
  X509_free(certificate);
  return out;
}

TEST(TokensEnv, ReadsTheTokensByTheLineRules) {
  const struct {
    const char* name;
    std::optional<std::string> file;  // nothing: no file at all
    TokenPair expected;
  } cases[] = {
      {"no file", std::nullopt, {"", ""}},
      {"the written form",
       "# zelt-agent 连接 Token（勿提交版本库）\nZELT_AGENT_TOKEN=api\nZELT_AGENT_ADMIN_TOKEN=adm\n",
       {"api", "adm"}},
      {"blanks around lines and values", "  ZELT_AGENT_TOKEN=  api  \r\n\tZELT_AGENT_ADMIN_TOKEN= adm\t\r\n",
       {"api", "adm"}},
      {"an export word before the key", "export ZELT_AGENT_TOKEN=api\nexport ZELT_AGENT_ADMIN_TOKEN=adm\n", {"", ""}},
      {"the second line wins", "ZELT_AGENT_TOKEN=first\nZELT_AGENT_TOKEN=second", {"second", ""}},
      {"keys are case-sensitive", "zelt_agent_token=api\nZELT_AGENT_TOKEN =api\n", {"", ""}},
      {"an empty value", "ZELT_AGENT_TOKEN=\nZELT_AGENT_ADMIN_TOKEN=adm\n", {"", "adm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = keys_dir() / "tokens.env";
    fs::remove(file);
    if (c.file) write_file(file, *c.file);
    EXPECT_EQ(read_tokens_env(), c.expected);
  }
  fs::remove(keys_dir() / "tokens.env");
}

TEST(TokensEnv, WritesTheHeaderAndTheNonEmptyTokensPrivately) {
  const mode_t old_mask = ::umask(022);
  const auto written = write_tokens_env("api", "");
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, keys_dir() / "tokens.env");
  const std::string text = read_all(*written);
  EXPECT_EQ(text, "# zelt-agent 连接 Token（勿提交版本库）\nZELT_AGENT_TOKEN=api\n");
  EXPECT_EQ(text.find('\n') + 1, 50u);  // the header line with its line feed
  EXPECT_EQ(mode_of(*written), 0600u);
  EXPECT_EQ(mode_of(keys_dir()), 0700u);
  EXPECT_EQ(read_tokens_env(), (TokenPair{"api", ""}));

  ASSERT_TRUE(write_tokens_env("", ""));
  EXPECT_EQ(read_all(*written), "# zelt-agent 连接 Token（勿提交版本库）\n");
  fs::remove(*written);
}

TEST(Tokens, AreFortyThreeUrlSafeCharactersAndNeverRepeat) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const auto token = generate_token();
    ASSERT_TRUE(token);
    EXPECT_TRUE(is_url_safe_token(*token)) << *token;
    seen.insert(*token);
  }
  EXPECT_EQ(seen.size(), 64u);
}

class GenerateKeys : public ::testing::Test {
 protected:
  KeysGenerateOptions options(bool mtls = false) const {
    KeysGenerateOptions o = default_key_options();
    o.dir = dir_ / "keys";
    o.mtls = mtls;
    return o;
  }
  fs::path file(std::string_view name) const { return dir_ / "keys" / name; }
  // Every file of the folder with its content.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir_ / "keys")) return out;
    for (const auto& entry : fs::directory_iterator(dir_ / "keys"))
      out[entry.path().filename().string()] = read_all(entry.path());
    return out;
  }

  ScopedTempDir dir_;
};

TEST_F(GenerateKeys, WritesTheWholeSetPrivatelyUnderALooseUmask) {
  const mode_t old_mask = ::umask(022);
  const auto keys = generate_keys(options(true));
  ::umask(old_mask);
  ASSERT_TRUE(keys) << keys.error().message;

  EXPECT_EQ(keys->dir, dir_ / "keys");
  EXPECT_EQ(keys->tokens_env, file("tokens.env"));
  EXPECT_EQ(keys->server_cert, file("server.pem"));
  EXPECT_EQ(keys->server_key, file("server.key"));
  EXPECT_EQ(keys->client_ca, file("ca.pem"));
  EXPECT_EQ(keys->client_cert, file("client.pem"));
  EXPECT_EQ(keys->client_key, file("client.key"));
  EXPECT_TRUE(is_url_safe_token(keys->api_token));
  EXPECT_TRUE(is_url_safe_token(keys->admin_token));
  EXPECT_NE(keys->api_token, keys->admin_token);
  EXPECT_EQ(read_all(file("tokens.env")), tokens_env_text(keys->api_token, keys->admin_token));

  EXPECT_EQ(mode_of(dir_ / "keys"), 0700u);
  for (const char* secret : {"tokens.env", "ca.key", "server.key", "client.key"}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(mode_of(file(secret)), 0600u);
    if (std::string_view(secret).ends_with(".key")) {
      EXPECT_THAT(read_all(file(secret)), ::testing::StartsWith("-----BEGIN PRIVATE KEY-----\r\n"));
    }
  }
  for (const char* certificate : {"ca.pem", "server.pem", "client.pem"}) {
    SCOPED_TRACE(certificate);
    const std::string pem = read_all(file(certificate));
    EXPECT_THAT(pem, ::testing::StartsWith("-----BEGIN CERTIFICATE-----\r\n"));
    std::size_t start = 0;
    while (start < pem.size()) {
      const std::size_t end = pem.find('\n', start);
      ASSERT_NE(end, std::string::npos);
      ASSERT_GT(end, start);
      EXPECT_EQ(pem[end - 1], '\r');
      EXPECT_LE(end - 1 - start, 64u);
      start = end + 1;
    }
  }
  EXPECT_EQ(snapshot().size(), 7u);
}

TEST_F(GenerateKeys, TightensAnExistingFolderWithWiderModes) {
  fs::create_directories(dir_ / "keys");
  fs::permissions(dir_ / "keys", fs::perms(0755));
  ASSERT_TRUE(generate_keys(options()));
  EXPECT_EQ(mode_of(dir_ / "keys"), 0700u);
}

TEST_F(GenerateKeys, AnApiTokenOnlyRunLeavesTheAdminTokenOutButStillWritesTheServerPair) {
  KeysGenerateOptions o = options();
  o.api_token_only = true;
  const auto keys = generate_keys(o);
  ASSERT_TRUE(keys);
  EXPECT_TRUE(keys->admin_token.empty());
  EXPECT_EQ(read_all(file("tokens.env")), tokens_env_text(keys->api_token, ""));
  EXPECT_TRUE(fs::exists(file("server.pem")));
  EXPECT_FALSE(fs::exists(file("ca.pem")));
  const std::string summary = keys_summary_text(*keys, false);
  EXPECT_THAT(summary, ::testing::Not(::testing::HasSubstr("ADMIN")));
  EXPECT_THAT(summary, ::testing::Not(::testing::HasSubstr("--admin-token")));
}

TEST_F(GenerateKeys, MtlsWithoutTlsWritesNoCertificateAtAll) {
  KeysGenerateOptions o = options(true);
  o.tls = false;
  const auto keys = generate_keys(o);
  ASSERT_TRUE(keys);
  EXPECT_FALSE(keys->server_cert || keys->client_ca || keys->client_cert);
  EXPECT_EQ(snapshot().size(), 1u);
}

TEST_F(GenerateKeys, NeitherTokensNorTlsIsRefusedWithoutTouchingAnything) {
  KeysGenerateOptions o = options();
  o.tokens = false;
  o.tls = false;
  const auto keys = generate_keys(o);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, "请至少生成 Token 或 TLS 证书（默认两者都生成）");
  EXPECT_FALSE(fs::exists(dir_ / "keys"));
}

TEST_F(GenerateKeys, ASecondRunNeedsForceAndThenRenewsEveryFileAndToken) {
  const auto first = generate_keys(options(true));
  ASSERT_TRUE(first);
  const auto before = snapshot();

  const auto refused = generate_keys(options(true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "Token 文件已存在：" + file("tokens.env").string() + "（--force 覆盖）");
  EXPECT_EQ(snapshot(), before);

  KeysGenerateOptions forced = options(true);
  forced.force = true;
  const auto second = generate_keys(forced);
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_NE(second->api_token, first->api_token);
  EXPECT_NE(second->admin_token, first->admin_token);
  const auto after = snapshot();
  ASSERT_EQ(after.size(), before.size());
  for (const auto& [name, content] : before) {
    SCOPED_TRACE(name);
    EXPECT_NE(after.at(name), content);
  }
  EXPECT_EQ(mode_of(file("server.key")), 0600u);
}

TEST_F(GenerateKeys, AnExistingCertificateStopsTheRunAndKeepsWhatWasWrittenBefore) {
  write_file(file("server.pem"), "old");
  const auto keys = generate_keys(options(true));
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, "文件已存在: " + file("server.pem").string() + "（加 --force 覆盖）");
  EXPECT_EQ(read_all(file("server.pem")), "old");
  EXPECT_TRUE(fs::exists(file("tokens.env")));
  EXPECT_TRUE(fs::exists(file("ca.pem")));
  EXPECT_TRUE(fs::exists(file("ca.key")));
  EXPECT_FALSE(fs::exists(file("server.key")));
  EXPECT_FALSE(fs::exists(file("client.pem")));
}

TEST_F(GenerateKeys, AnExistingKeyFileIsRefusedLikeACertificate) {
  write_file(file("server.key"), "old");
  KeysGenerateOptions o = options();
  o.tokens = false;
  const auto keys = generate_keys(o);
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().message, "文件已存在: " + file("server.key").string() + "（加 --force 覆盖）");
  EXPECT_EQ(read_all(file("server.key")), "old");
}

TEST(Certificates, NameTheHostsByTheirKind) {
  const struct {
    const char* name;
    std::vector<std::string> hosts;
    std::vector<std::string> names;
  } cases[] = {
      {"the defaults", {"127.0.0.1", "localhost"}, {"IP:127.0.0.1", "DNS:localhost"}},
      {"blanks trimmed", {" 192.168.1.10 ", "myhost.local"}, {"IP:192.168.1.10", "DNS:myhost.local"}},
      {"all blank", {" ", "", "\t"}, {"DNS:localhost"}},
      {"a repeated address once", {"::1", "0:0::1", "10.0.0.1", "10.0.0.1", "a", "a"},
       {"IP:::1", "IP:10.0.0.1", "DNS:a", "DNS:a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto server = make_certificate(CertificateRole::Server, c.hosts);
    ASSERT_TRUE(server) << server.error().message;
    EXPECT_EQ(alternative_names_of(server->certificate_pem()), c.names);
  }
}

TEST(Certificates, TheAuthorityCarriesNoAlternativeNames) {
  const auto authority = make_certificate(CertificateRole::Authority, {"127.0.0.1"});
  ASSERT_TRUE(authority);
  EXPECT_TRUE(alternative_names_of(authority->certificate_pem()).empty());
}

TEST(KeysSummary, PrintsEveryLineOfAFullSet) {
  GeneratedKeys keys;
  keys.dir = "/d/keys";
  keys.api_token = "API";
  keys.admin_token = "ADM";
  keys.tokens_env = "/d/keys/tokens.env";
  keys.server_cert = "/d/keys/server.pem";
  keys.server_key = "/d/keys/server.key";
  keys.client_ca = "/d/keys/ca.pem";
  keys.client_cert = "/d/keys/client.pem";
  keys.client_key = "/d/keys/client.key";
  EXPECT_EQ(keys_summary_text(keys, true),
            "已写入目录: /d/keys\n"
            "\n"
            "Token（亦见 /d/keys/tokens.env）:\n"
            "  ZELT_AGENT_TOKEN=API\n"
            "  ZELT_AGENT_ADMIN_TOKEN=ADM\n"
            "\n"
            "TLS:\n"
            "  --tls-cert /d/keys/server.pem\n"
            "  --tls-key  /d/keys/server.key\n"
            "  --tls-client-ca /d/keys/ca.pem\n"
            "\n"
            "客户端 mTLS（Pelora Pad 面板）:\n"
            "  证书: /d/keys/client.pem\n"
            "  私钥: /d/keys/client.key\n"
            "\n"
            "启动示例（内网可仅用 Token，无需 TLS）:\n"
            "  zelt-agent serve --bind 0.0.0.0:9876 --token \"API\" --admin-token \"ADM\"\n"
            "\n"
            "启用 TLS 时:\n"
            "  zelt-agent serve --bind 0.0.0.0:9876 --token \"API\" --admin-token \"ADM\" --tls-cert "
            "/d/keys/server.pem --tls-key /d/keys/server.key --tls-client-ca /d/keys/ca.pem\n"
            "\n"
            "加载 Token: source /d/keys/tokens.env\n");
}

TEST(KeysSummary, TlsOnlyPrintsNoTokensAndTheBareStartCommand) {
  GeneratedKeys keys;
  keys.dir = "/d/keys";
  keys.tokens_env = "/d/keys/tokens.env";
  keys.server_cert = "/d/keys/server.pem";
  keys.server_key = "/d/keys/server.key";
  EXPECT_EQ(keys_summary_text(keys, false),
            "已写入目录: /d/keys\n"
            "\n"
            "TLS:\n"
            "  --tls-cert /d/keys/server.pem\n"
            "  --tls-key  /d/keys/server.key\n"
            "\n"
            "启动示例（内网可仅用 Token，无需 TLS）:\n"
            "  zelt-agent serve --bind 0.0.0.0:9876\n"
            "\n"
            "启用 TLS 时:\n"
            "  zelt-agent serve --bind 0.0.0.0:9876 --tls-cert /d/keys/server.pem --tls-key /d/keys/server.key\n"
            "\n"
            "加载 Token: source /d/keys/tokens.env\n");
}

TEST(KeysDir, IsTheKeysFolderOfTheDataDirectory) {
  ScopedTempDir data;
  ScopedEnv env("ZELT_DATA_DIR", data.path().string());
  EXPECT_EQ(keys_dir(), data.path() / "keys");
  EXPECT_EQ(default_key_options().dir, data.path() / "keys");
  EXPECT_EQ(default_key_options().hosts, (std::vector<std::string>{"127.0.0.1", "localhost"}));
  EXPECT_FALSE(fs::exists(data.path() / "keys"));
}

}  // namespace
}  // namespace zelt::core
