#include "ai/web/fetch_checked.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "ai/web/fake_resolver_testing.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/platform/child_process.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::web {
namespace {

using namespace std::chrono_literals;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::string fetch_refusal(const std::string& detail) {
  return "目标为内网/本机地址（" + detail +
         "），已阻止——仅允许公网地址。确需访问内网请将域名加入 web_search.fetch_ssrf_allowlist 白名单。";
}

ScriptedResponse redirect_to(std::string location) {
  auto r = ScriptedResponse::text(302, "");
  r.headers.push_back({"Location", std::move(location)});
  return r;
}

http::HttpClientOptions direct() {
  http::HttpClientOptions o;
  o.proxy.mode = http::ProxyMode::None;
  return o;
}

class FetchChecked : public ::testing::Test {
 protected:
  std::expected<http::HttpResponse, http::TransportError> fetch(std::string url) {
    http::HttpRequest request;
    request.url = std::move(url);
    request.timeout = 10s;
    request.connect_timeout = 500ms;
    return fetch_checked(client, request, guard);
  }

  ScriptedHttpServer start;
  ScriptedHttpServer target;
  http::HttpClient client{direct()};
  testing::FakeResolver resolver;
  FetchGuard guard{{"127.0.0.1"}, &resolver};
};

TEST_F(FetchChecked, RefusedRedirectTargetsReceiveNothing) {
  resolver.add("localhost", {"127.0.0.1"});
  const struct {
    std::string location;
    std::string error;
  } cases[] = {
      {"http://localhost:" + std::to_string(target.port()) + "/x", fetch_refusal("127.0.0.1（含内网 127.0.0.1）")},
      {"http://10.0.0.1:" + std::to_string(target.port()) + "/x", fetch_refusal("10.0.0.1")},
      {"http://[::ffff:127.0.0.1]:" + std::to_string(target.port()) + "/", fetch_refusal("::ffff:127.0.0.1")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    start.push(redirect_to(c.location));
    const auto response = fetch(start.url("/go"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, http::TransportErrorKind::Refused);
    EXPECT_EQ(response.error().message, c.error);
  }
  EXPECT_EQ(target.connection_count(), 0u);
}

TEST_F(FetchChecked, FollowsFiveRedirectsAndStopsAtTheSixth) {
  for (int k = 0; k < 5; ++k) start.push(redirect_to("/hop" + std::to_string(k)));
  start.push(ScriptedResponse::text(200, "end of chain"));
  const auto five = fetch(start.url("/"));
  ASSERT_TRUE(five) << five.error().full_text();
  EXPECT_EQ(five->body, "end of chain");

  for (int k = 0; k < 6; ++k) start.push(redirect_to("/hop" + std::to_string(k)));
  start.push(ScriptedResponse::text(200, "never reached"));
  const auto six = fetch(start.url("/"));
  ASSERT_FALSE(six);
  EXPECT_EQ(six.error().message, "重定向次数过多（>5 跳），已停止");
  EXPECT_EQ(start.requests().size(), 6u + 6u);
}

TEST_F(FetchChecked, StartAddressIsGuardedToo) {
  resolver.add("sneaky.example", {"127.0.0.1"});
  const auto response = fetch("http://sneaky.example:" + std::to_string(start.port()) + "/");
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().message, fetch_refusal("127.0.0.1（含内网 127.0.0.1）"));

  struct Ignore : http::StreamReceiver {
    http::StreamControl on_head(const http::ResponseHead&) override { return http::StreamControl::Continue; }
    http::StreamControl on_body(std::string_view) override { return http::StreamControl::Continue; }
  } ignore;
  http::HttpRequest request;
  request.url = "http://10.0.0.1:" + std::to_string(start.port()) + "/";
  const auto streamed = fetch_checked_stream(client, request, ignore, guard);
  ASSERT_FALSE(streamed);
  EXPECT_EQ(streamed.error().message, fetch_refusal("10.0.0.1"));
  EXPECT_EQ(start.connection_count(), 0u);
}

TEST_F(FetchChecked, ConnectionGoesToTheCheckedAddressNotToASecondLookup) {
  // The guard was told "localhost" is a public address; the system would say 127.0.0.1. The
  // request must go where the guard looked, so the loopback server hears nothing.
  resolver.add("localhost", {"198.18.0.1"});
  FetchGuard no_allowlist{{}, &resolver};
  http::HttpRequest request;
  request.url = "http://localhost:" + std::to_string(target.port()) + "/";
  request.connect_timeout = 300ms;
  request.timeout = 2s;
  const auto response = fetch_checked(client, request, no_allowlist);
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().kind, http::TransportErrorKind::Refused) << response.error().full_text();
  EXPECT_EQ(target.connection_count(), 0u);
}

// A self-signed TLS server on loopback (the openssl tool's test server).
class SelfSignedServer : public ::testing::Test {
 protected:
  static int run(const std::string& command) {
    return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
  }
  bool listening() const {
    for (int i = 0; i < 200; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(port);
      const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (ok) return true;
      ::poll(nullptr, 0, 25);
    }
    return false;
  }
  void SetUp() override {
    if (run("command -v openssl") != 0) GTEST_SKIP() << "openssl tool not installed";
    const std::string d = folder.path().string();
    ASSERT_EQ(run("cd " + d + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                  "-keyout key.pem -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -days 2 -out cert.pem"),
              0);
    port = http::testing::free_loopback_port();
    platform::ChildLaunch launch;
    launch.program = "/usr/bin/openssl";
    launch.argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port), "-cert",
                   d + "/cert.pem", "-key", d + "/key.pem", "-www", "-quiet"};
    for (char** e = environ; *e != nullptr; ++e) launch.environment.emplace_back(*e);
    auto child = platform::ChildProcess::spawn(launch);
    ASSERT_TRUE(child);
    server.emplace(std::move(*child));
    ASSERT_TRUE(listening());
  }

  zelt::testing::ScopedTempDir folder;
  std::uint16_t port = 0;
  std::optional<platform::ChildProcess> server;
};

TEST_F(SelfSignedServer, AcceptedOnlyWhenTheCallerAllowsInvalidCertificates) {
  http::HttpClient client(direct());
  const FetchGuard guard{{"127.0.0.1"}, nullptr};
  http::HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(port) + "/";
  request.timeout = 10s;
  const auto refused = fetch_checked(client, request, guard);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, http::TransportErrorKind::Connect);
  request.certificate_check = http::CertificateCheck::AcceptInvalid;
  const auto accepted = fetch_checked(client, request, guard);
  ASSERT_TRUE(accepted) << accepted.error().full_text();
  EXPECT_EQ(accepted->status, 200);
}

}  // namespace
}  // namespace zelt::web
