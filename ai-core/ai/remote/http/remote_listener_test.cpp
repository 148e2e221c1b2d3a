#include "ai/remote/http/remote_listener.hpp"

#include <unistd.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "ai/remote/http/testing_listener.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "agent/core/local_certificates.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

using testing::raw_exchange;

// Adds the one route the listener tests ask for.
void listener_test_route() {
  static const bool added = [] {
    add_remote_route({"GET", "/listener-probe", RemoteMatch::Exact,
                      [](const RemoteRequest& r, RemoteStream& s) { s.write_all(plain_text_reply("probe " + r.peer_address)); }, 0, false});
    return true;
  }();
  (void)added;
}

std::string listener_log_text() { return zelt::testing::read_file(log::main_log_path()); }

std::string run_command_output(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char chunk[512];
    while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    ::pclose(pipe);
  }
  return output;
}

class RemoteListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log::ensure_log_initialized();
    listener_test_route();
    testing::change_test_config([](config::AiConfig& c) { c.remote = config::RemoteSettings{}; });
  }
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(RemoteListenerTest, ServesTlsWithACertificateOfTheAuthority) {
  auto authority = core::make_certificate(core::CertificateRole::Authority, {});
  ASSERT_TRUE(authority);
  auto server = core::make_certificate(core::CertificateRole::Server, {"127.0.0.1"}, &*authority);
  ASSERT_TRUE(server);
  const auto ca = dir_.path() / "ca.pem";
  const auto cert = dir_.path() / "server.pem";
  const auto key = dir_.path() / "server.key";
  zelt::testing::write_file(ca, authority->certificate_pem());
  zelt::testing::write_file(cert, server->certificate_pem() + authority->certificate_pem());
  zelt::testing::write_file(key, server->private_key_pem());

  const std::uint16_t port = testing::start_test_listener({}, cert.string(), key.string());
  ASSERT_NE(port, 0);
  const std::string text = listener_log_text();
  EXPECT_NE(text.find("TLS 已启用"), std::string::npos);
  EXPECT_NE(text.find("API 已启动: https://" + detect_lan_address() + ":" + std::to_string(port)), std::string::npos);

  EXPECT_EQ(run_command_output("curl -s --cacert " + ca.string() + " https://127.0.0.1:" + std::to_string(port) +
                               "/listener-probe"),
            "probe 127.0.0.1");
  // Plain HTTP on the TLS port: the handshake fails and nothing is answered.
  EXPECT_EQ(raw_exchange(port, "GET /listener-probe HTTP/1.1\r\n\r\n"), "");
}

TEST_F(RemoteListenerTest, FallsBackToPlainHttp) {
  const auto cert = dir_.path() / "only.pem";
  const auto key = dir_.path() / "nokey.pem";
  zelt::testing::write_file(key, "no key in here\n");
  // Only a certificate path: plain HTTP, no TLS line at all.
  const std::size_t before = listener_log_text().size();
  const std::uint16_t plain = testing::start_test_listener({}, cert.string(), std::string());
  ASSERT_NE(plain, 0);
  const std::string plain_log = listener_log_text().substr(before);
  EXPECT_EQ(plain_log.find("TLS"), std::string::npos) << plain_log;
  EXPECT_NE(plain_log.find("API 已启动: http://"), std::string::npos) << plain_log;
  EXPECT_EQ(raw_exchange(plain, "GET /listener-probe HTTP/1.1\r\n\r\n"), plain_text_reply("probe 127.0.0.1"));

  struct Case {
    std::filesystem::path cert;
    std::filesystem::path key;
    std::string line;
  };
  auto authority = core::make_certificate(core::CertificateRole::Authority, {});
  ASSERT_TRUE(authority);
  const auto good_cert = dir_.path() / "good.pem";
  zelt::testing::write_file(good_cert, authority->certificate_pem());
  const Case cases[] = {
      {good_cert, key, "TLS 配置失败: 未找到私钥，回退到 HTTP"},
      {dir_.path() / "missing.pem", key, "TLS 配置失败: 证书文件: "},
      {good_cert, dir_.path() / "missing.key", "TLS 配置失败: 私钥文件: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::size_t start = listener_log_text().size();
    const std::uint16_t port = testing::start_test_listener({}, c.cert.string(), c.key.string());
    ASSERT_NE(port, 0);
    const std::string added = listener_log_text().substr(start);
    EXPECT_NE(added.find(c.line), std::string::npos) << added;
    EXPECT_NE(added.find("API 已启动: http://"), std::string::npos) << added;
    EXPECT_EQ(raw_exchange(port, "GET /listener-probe HTTP/1.1\r\n\r\n"), plain_text_reply("probe 127.0.0.1"));
  }
}

TEST_F(RemoteListenerTest, APortInUseIsLoggedAndLeftAlone) {
  const std::uint16_t taken = testing::start_test_listener();
  ASSERT_NE(taken, 0);
  EXPECT_EQ(testing::start_test_listener({}, std::nullopt, std::nullopt, taken), 0);
  EXPECT_NE(listener_log_text().find("端口 " + std::to_string(taken) + " 绑定失败: "), std::string::npos);
  // The first listener serves on.
  EXPECT_EQ(raw_exchange(taken, "GET /listener-probe HTTP/1.1\r\n\r\n"), plain_text_reply("probe 127.0.0.1"));
}

TEST_F(RemoteListenerTest, ASilentClientHoldsOnlyItsOwnConnection) {
  const std::uint16_t port = testing::start_test_listener();
  ASSERT_NE(port, 0);
  const int silent = testing::connect_loopback(port);
  ASSERT_GE(silent, 0);
  // Others are accepted and answered while the silent one is held.
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(raw_exchange(port, "GET /listener-probe HTTP/1.1\r\n\r\n"), plain_text_reply("probe 127.0.0.1"));
  }
  ::close(silent);
}

TEST_F(RemoteListenerTest, OutwardAddressIsAnAddress) {
  const std::string address = detect_lan_address();
  EXPECT_FALSE(address.empty());
  EXPECT_EQ(address.find('['), std::string::npos);
  EXPECT_EQ(address.find(':') == std::string::npos ? address.find('.') != std::string::npos : true, true);
}

}  // namespace
}  // namespace zelt::remote_http
