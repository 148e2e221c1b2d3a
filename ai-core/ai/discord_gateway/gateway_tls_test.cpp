// A "wss" session against a scripted TLS gateway under a certificate made here: trusted through
// the system's root store (OpenSSL's SSL_CERT_FILE points at the test authority), it identifies;
// an authority the store does not hold, or a certificate for another host, fails the connection.
#include <future>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/core/local_certificates.hpp"
#include "ai/discord_gateway/gateway_payloads.hpp"
#include "ai/discord_gateway/gateway_session.hpp"
#include "ai/discord_gateway/testing/scripted_gateway.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::discord_gateway {
namespace {

using namespace std::chrono_literals;

class GatewayTlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto authority = core::make_certificate(core::CertificateRole::Authority, {});
    ASSERT_TRUE(authority);
    auto server = core::make_certificate(core::CertificateRole::Server, {"localhost"}, &*authority);
    ASSERT_TRUE(server);
    auto stranger = core::make_certificate(core::CertificateRole::Authority, {});
    ASSERT_TRUE(stranger);
    zelt::testing::write_file(dir_.path() / "ca.pem", authority->certificate_pem());
    zelt::testing::write_file(dir_.path() / "stranger.pem", stranger->certificate_pem());
    zelt::testing::write_file(dir_.path() / "server.pem", server->certificate_pem() + authority->certificate_pem());
    zelt::testing::write_file(dir_.path() / "server.key", server->private_key_pem());
    gateway_.emplace(testing::GatewayTlsFiles{dir_.path() / "server.pem", dir_.path() / "server.key"});
  }

  std::future<std::string> session(std::string url) {
    options_.url = std::move(url);
    options_.heartbeat_wait = [](std::chrono::milliseconds) { return std::chrono::hours(1); };
    return std::async(std::launch::async, [this] { return run_discord_gateway(runtime_, "tls-token", options_); });
  }

  zelt::testing::ScopedTempDir dir_;
  DiscordRuntime runtime_;
  std::optional<testing::ScriptedGateway> gateway_;
  GatewaySessionOptions options_;
};

TEST_F(GatewayTlsTest, ATrustedGatewayIsReachedOverTls) {
  zelt::testing::ScopedEnv store{"SSL_CERT_FILE", (dir_.path() / "ca.pem").string()};
  auto ended = session(gateway_->url() + "/?v=10&encoding=json");
  ASSERT_TRUE(gateway_->wait_connections(1));
  EXPECT_EQ(gateway_->handshake_target(0), "/?v=10&encoding=json");
  gateway_->send_text(0, R"({"op":10,"d":{"heartbeat_interval":45000}})");
  const auto frame = gateway_->next_frame(0);
  ASSERT_TRUE(frame && frame->kind == testing::GatewayFrame::Kind::Text);
  EXPECT_EQ(nlohmann::json::parse(frame->payload), nlohmann::json::parse(identify_frame("tls-token")));
  gateway_->send_close(0, 1000);
  ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(ended.get(), "Gateway 关闭连接");
}

TEST_F(GatewayTlsTest, AnUntrustedOrMisnamedCertificateFailsTheConnection) {
  const std::string port = gateway_->url().substr(gateway_->url().rfind(':') + 1);
  const struct {
    const char* name;
    std::string store;
    std::string url;
  } cases[] = {
      {"unknown authority", (dir_.path() / "stranger.pem").string(), "wss://localhost:" + port + "/"},
      {"another host's certificate", (dir_.path() / "ca.pem").string(), "wss://127.0.0.1:" + port + "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zelt::testing::ScopedEnv store{"SSL_CERT_FILE", c.store};
    auto ended = session(c.url);
    ASSERT_EQ(ended.wait_for(20s), std::future_status::ready);
    const std::string why = ended.get();
    EXPECT_TRUE(why.starts_with("连接 Gateway 失败: ")) << why;
    EXPECT_NE(why.find("certificate verify failed"), std::string::npos) << why;
  }
  EXPECT_EQ(gateway_->connection_count(), 0u);
}

}  // namespace
}  // namespace zelt::discord_gateway
