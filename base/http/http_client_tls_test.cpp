// TLS against a real server: the openssl tool's test server with a certificate authority made
// for the test, which asks for a client certificate.
#include "base/http/http_client.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/http/testing/closed_port.hpp"
#include "base/platform/child_process.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::http {
namespace {

using namespace std::chrono_literals;

int run(const std::string& command) {
  return std::system(("(" + command + ") >/dev/null 2>&1").c_str());
}

class TlsServer : public ::testing::Test {
 protected:
  // The authority, the server's and the client's certificates, made once for all tests.
  static void SetUpTestSuite() {
    if (run("command -v openssl") != 0) return;
    certificates = new zelt::testing::ScopedTempDir;
    const std::string d = certificates->path().string();
    const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const auto sign = [&](const std::string& name, const std::string& ext) {
      return run("cd " + d + " && openssl req " + key + " -keyout " + name + ".key -subj /CN=" +
                 name + " -out " + name + ".csr && printf '" + ext + "' > " + name +
                 ".ext && openssl x509 -req -in " + name + ".csr -CA ca.pem -CAkey ca.key "
                 "-CAcreateserial -days 2 -extfile " + name + ".ext -out " + name + ".pem");
    };
    made = run("cd " + d + " && openssl req -x509 " + key +
               " -keyout ca.key -subj /CN=test-ca -days 2 -out ca.pem") == 0 &&
           sign("server", "subjectAltName=IP:127.0.0.1\\n") == 0 &&
           sign("client", "extendedKeyUsage=clientAuth\\n") == 0;
  }
  static void TearDownTestSuite() {
    delete certificates;
    certificates = nullptr;
  }

  void SetUp() override {
    if (certificates == nullptr) GTEST_SKIP() << "openssl tool not installed";
    ASSERT_TRUE(made) << "making the test certificates failed";
    const std::string d = certificates->path().string();
    port = http::testing::free_loopback_port();
    auto out = platform::make_pipe();
    ASSERT_TRUE(out);
    platform::ChildLaunch launch;
    launch.program = "/usr/bin/openssl";
    launch.argv = {"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port),
                   "-cert", d + "/server.pem", "-key", d + "/server.key",
                   "-CAfile", d + "/ca.pem", "-Verify", "1", "-www", "-quiet"};
    for (char** e = environ; *e != nullptr; ++e) launch.environment.emplace_back(*e);
    launch.stdout_fd = out->write_end.get();
    launch.stderr_to_stdout = true;
    auto child = platform::ChildProcess::spawn(launch);
    ASSERT_TRUE(child);
    server.emplace(std::move(*child));
    out->write_end.reset();
    ready = wait_until_listening();
    ASSERT_TRUE(ready) << "the test TLS server did not start";
  }

  bool wait_until_listening() const {
    // The server needs a moment to load its keys; connecting tells when it listens.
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

  HttpClientOptions options(bool with_ca, bool with_client_cert) const {
    HttpClientOptions o;
    o.proxy.mode = ProxyMode::None;
    if (with_ca) o.tls.ca_file = *certificates / "ca.pem";
    if (with_client_cert) {
      o.tls.client_certificate = *certificates / "client.pem";
      o.tls.client_key = *certificates / "client.key";
    }
    return o;
  }

  HttpRequest get() const {
    HttpRequest r;
    r.url = "https://127.0.0.1:" + std::to_string(port) + "/";
    r.timeout = 10s;
    return r;
  }

  static inline zelt::testing::ScopedTempDir* certificates = nullptr;
  static inline bool made = false;
  std::uint16_t port = 0;
  std::optional<platform::ChildProcess> server;
  bool ready = false;
};

TEST_F(TlsServer, TrustsTheConfiguredAuthorityAndPresentsTheClientCertificate) {
  HttpClient client(options(true, true));
  const auto response = client.send(get());
  ASSERT_TRUE(response) << response.error().full_text();
  EXPECT_EQ(response->status, 200);
}

TEST_F(TlsServer, RefusesAPeerOutsideTheTrustedAuthorities) {
  // The system bundle does not know the test authority.
  HttpClient client(options(false, true));
  const auto response = client.send(get());
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().kind, TransportErrorKind::Connect) << response.error().full_text();
}

TEST_F(TlsServer, AcceptsAnUntrustedPeerOnlyWhenTheRequestSaysSo) {
  HttpClient client(options(false, true));
  auto request = get();
  request.certificate_check = CertificateCheck::AcceptInvalid;
  const auto accepted = client.send(request);
  ASSERT_TRUE(accepted) << accepted.error().full_text();
  EXPECT_EQ(accepted->status, 200);
  // The accepting connection is never reused for a verifying request.
  const auto verified = client.send(get());
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().kind, TransportErrorKind::Connect);
}

TEST_F(TlsServer, FailsWhenTheServerWantsACertificateAndNoneIsConfigured) {
  HttpClient client(options(true, false));
  const auto response = client.send(get());
  ASSERT_FALSE(response);
}

}  // namespace
}  // namespace zelt::http
