#include <future>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "agent/core/key_set.hpp"
#include "agent/server/access.hpp"
#include "agent/server/http_listener.hpp"
#include "agent/server/run_server.hpp"
#include "agent/server/tls_config.hpp"
#include "agent/server/testing/ide_test_client.hpp"
#include "base/file_bytes.hpp"
#include "base/http/http_client.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::server {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

std::string read_text(const fs::path& path) {
  std::string text;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// The body of the redirect page for an already escaped location.
std::string page(const std::string& escaped) {
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>请使用 HTTPS：<a href=\"" + escaped + "\">" +
         escaped + "</a></body></html>";
}

std::string reply(const std::string& location, const std::string& escaped) {
  const std::string body = page(escaped);
  return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + location +
         "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(HttpsRedirectReply, BuildsTheLocationFromTheRequestLineAndTheFirstHostHeader) {
  const struct {
    const char* name;
    std::string received;
    std::string location;
  } cases[] = {
      {"path and query kept", "GET /api/x?y=1 HTTP/1.1\r\nHost: localhost:9876\r\n\r\n", "https://localhost:9876/api/x?y=1"},
      {"capitals and padding", "GET /a HTTP/1.1\r\nHOST:   example.org:1  \r\n\r\n", "https://example.org:1/a"},
      {"X-Host does not count", "GET /a HTTP/1.1\r\nX-Host: evil\r\n\r\n", "https://127.0.0.1:9876/a"},
      {"the first Host wins", "GET /a HTTP/1.1\nhost: one\nHost: two\n\n", "https://one/a"},
      {"asterisk target", "OPTIONS * HTTP/1.1\r\nHost: h\r\n\r\n", "https://h/"},
      {"absolute target", "GET http://h/x HTTP/1.1\r\nHost: h\r\n\r\n", "https://h/"},
      {"no Host header", "GET /x HTTP/1.0\r\n\r\n", "https://127.0.0.1:9876/x"},
      {"a single byte", "A", "https://127.0.0.1:9876/"},
      {"nothing at all", "", "https://127.0.0.1:9876/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(https_redirect_reply(c.received, "127.0.0.1:9876"), reply(c.location, c.location));
  }
}

TEST(HttpsRedirectReply, EscapesThePageButNotTheHeaderAndCountsBytes) {
  const std::string got = https_redirect_reply("GET /a\"b'c&d<e>f HTTP/1.1\r\nHost: h\r\n\r\n", "x");
  EXPECT_EQ(got, reply("https://h/a\"b'c&d<e>f", "https://h/a&quot;b&#39;c&amp;d&lt;e&gt;f"));
  // Content-Length counts bytes: each of the four characters of "请使用" and "：" takes three.
  EXPECT_NE(https_redirect_reply("GET / HTTP/1.1\r\nHost: h\r\n\r\n", "x").find("\r\nContent-Length: 129\r\n"),
            std::string::npos);
}

// A key set (authority, server and client pairs) written by the server's own generator.
class TlsFiles : public ::testing::Test {
 protected:
  static core::GeneratedKeys generate(const fs::path& dir, bool mtls) {
    core::KeysGenerateOptions o;
    o.dir = dir;
    o.hosts = {"127.0.0.1", "localhost"};
    o.tokens = false;
    o.mtls = mtls;
    auto keys = core::generate_keys(o);
    EXPECT_TRUE(keys) << (keys ? "" : keys.error().message);
    return keys ? *keys : core::GeneratedKeys{};
  }
  zelt::testing::ScopedTempDir dir_;
};

TEST_F(TlsFiles, ConfigurationErrorsNameTheFileAndTheCause) {
  const auto keys = generate(dir_ / "a", true);
  const auto other = generate(dir_ / "b", false);
  const fs::path missing = dir_ / "missing.pem";
  const fs::path empty = dir_ / "empty.pem";
  write_text(empty, "not PEM at all\n");
  const fs::path key = *keys.server_key, cert = *keys.server_cert;
  const struct {
    const char* name;
    fs::path cert, key;
    std::optional<fs::path> ca;
    std::string error;
  } cases[] = {
      {"missing certificate", missing, key, {}, "读取 TLS 证书 " + missing.string() + " 失败: No such file or directory"},
      {"a key where the certificate belongs", key, key, {},
       "读取 TLS 证书 " + key.string() + " 失败: 未在 " + key.string() + " 中找到证书"},
      {"a certificate where the key belongs", cert, cert, {},
       "读取 TLS 私钥 " + cert.string() + " 失败: 未在 " + cert.string() + " 中找到私钥"},
      {"client CA without certificates (no prefix)", cert, key, empty, "未在 " + empty.string() + " 中找到证书"},
      {"missing client CA (no prefix)", cert, key, missing, "No such file or directory"},
      {"a key of another certificate", cert, *other.server_key, {}, "TLS 服务端证书无效: key values mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build_tls_server_config(c.cert, c.key, c.ca);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().message, c.error);
  }
  EXPECT_TRUE(build_tls_server_config(cert, key, {}));
  EXPECT_TRUE(build_tls_server_config(cert, key, *keys.client_ca));
}

TEST_F(TlsFiles, ReadersSkipOtherSectionsAndTakeEveryKeyForm) {
  const auto keys = generate(dir_.path(), true);
  // A chain file holding a key section between two certificates.
  const fs::path chain = dir_ / "chain.pem";
  write_text(chain, read_text(*keys.server_cert) + read_text(*keys.client_key) + read_text(*keys.client_ca));
  const auto count = load_tls_certificates(chain);
  ASSERT_TRUE(count) << count.error().message;
  EXPECT_EQ(*count, 2u);

  // The generator's PKCS#8 key, and the same key in SEC1 and (for RSA) PKCS#1 form.
  const auto pkcs8 = load_tls_private_key(*keys.server_key);
  ASSERT_TRUE(pkcs8) << pkcs8.error().message;
  EXPECT_FALSE(pkcs8->empty());
  const struct {
    const char* name;
    std::string command;
    std::string type;
  } forms[] = {
      {"SEC1", "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null | openssl ec -out {} 2>/dev/null", "id-ecPublicKey"},
      {"PKCS#1", "openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null | openssl rsa -traditional -out {} 2>/dev/null", "rsaEncryption"},
  };
  for (const auto& f : forms) {
    SCOPED_TRACE(f.name);
    const fs::path out = dir_ / (std::string(f.name) + ".key");
    std::string command = f.command;
    command.replace(command.find("{}"), 2, out.string());
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "openssl tool not installed";
    const auto type = load_tls_private_key(out);
    ASSERT_TRUE(type) << type.error().message;
    EXPECT_EQ(*type, f.type);
  }
}

// An HTTPS listener on a free loopback port serving the base routes, run on its own thread.
class TlsListener : public TlsFiles {
 protected:
  void start(bool mtls, std::chrono::milliseconds limits = 5s) {
    keys_ = generate(dir_.path(), mtls);
    auto config = build_tls_server_config(*keys_.server_cert, *keys_.server_key,
                                          mtls ? keys_.client_ca : std::optional<fs::path>{});
    ASSERT_TRUE(config) << config.error().message;
    router_ = build_router(RouteContext{});
    ListenerOptions options;
    options.tls = *config;
    options.first_byte_limit = options.plain_read_limit = options.handshake_limit = limits;
    // As the server does: the loopback mark first, then the routes.
    auto bound = HttpListener::bind(*parse_socket_address("127.0.0.1:0"),
                                    [this](const Request& r) {
                                      Request marked = r;
                                      loopback_scope_middleware(marked);
                                      return router_.dispatch(marked);
                                    },
                                    options);
    ASSERT_TRUE(bound) << bound.error().message;
    listener_ = std::move(*bound);
    served_ = std::async(std::launch::async, [this] { listener_->serve({}); });
  }
  void TearDown() override {
    if (!listener_) return;
    listener_->shutdown();
    EXPECT_EQ(served_.wait_for(10s), std::future_status::ready);
  }

  // GET over HTTPS, trusting the server's authority, optionally with a client pair.
  std::expected<http::HttpResponse, http::TransportError> get(const std::string& path,
                                                             std::optional<fs::path> client_cert = {},
                                                             std::optional<fs::path> client_key = {}) const {
    http::HttpClientOptions o;
    o.proxy.mode = http::ProxyMode::None;
    o.tls.ca_file = keys_.client_ca ? *keys_.client_ca : *keys_.server_cert;
    o.tls.client_certificate = std::move(client_cert);
    o.tls.client_key = std::move(client_key);
    http::HttpClient client(o);
    http::HttpRequest r;
    r.url = "https://127.0.0.1:" + std::to_string(listener_->port()) + path;
    r.timeout = 10s;
    r.max_redirects = 0;
    return client.send(r);
  }

  // Sends `bytes` over plain TCP and reads until the server closes.
  std::string exchange_plain(const std::string& bytes) const {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::socket socket(ioc);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), listener_->port()});
    boost::asio::write(socket, boost::asio::buffer(bytes));
    std::string got;
    boost::system::error_code ec;
    boost::asio::read(socket, boost::asio::dynamic_buffer(got), ec);
    return got;
  }

  core::GeneratedKeys keys_;
  Router router_;
  std::unique_ptr<HttpListener> listener_;
  std::future<void> served_;
};

TEST_F(TlsListener, ServesHttpsAndRedirectsPlainHttpOnTheSamePort) {
  start(false);
  const auto health = get("/health");
  ASSERT_TRUE(health) << health.error().full_text();
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(health->body, R"({"scheduler_active":false,"status":"ok"})");

  const std::string port = std::to_string(listener_->port());
  EXPECT_EQ(exchange_plain("GET /api/x?y=1 HTTP/1.1\r\nHost: localhost:9876\r\n\r\n"),
            reply("https://localhost:9876/api/x?y=1", "https://localhost:9876/api/x?y=1"));
  // Without a Host header the socket's own address stands in; one non-TLS byte is a request too.
  const std::string local = "https://127.0.0.1:" + port + "/";
  EXPECT_EQ(exchange_plain("G"), reply(local, local));

  // The listener still serves TLS after the plain answers.
  const auto again = get("/health");
  ASSERT_TRUE(again) << again.error().full_text();
  EXPECT_EQ(again->status, 200);
}

TEST_F(TlsListener, ASilentClientAndAStalledHandshakeAreClosedUnanswered) {
  start(false, 100ms);
  const struct {
    const char* name;
    std::string sent;
  } cases[] = {
      {"nothing sent: first byte, then the request read, time out", ""},
      {"a handshake record begun and never finished", std::string(1, '\x16')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(exchange_plain(c.sent), "");
  }
  const auto health = get("/health");
  ASSERT_TRUE(health) << health.error().full_text();
  EXPECT_EQ(health->status, 200);
}

TEST_F(TlsListener, TheIdeChannelRunsOverTls) {
  start(false);
  const std::string ca = (keys_.client_ca ? *keys_.client_ca : *keys_.server_cert).string();
  server::testing::IdeTlsClient first(ca), second(ca);
  ASSERT_EQ(first.connect(listener_->port(), "/v1/ide/connect?client=pad"), 101);
  ASSERT_EQ(second.connect(listener_->port(), "/v1/ide/connect"), 101);
  const auto one = first.read(), two = second.read();
  ASSERT_EQ(one["type"], "session.ready") << one.dump();
  ASSERT_EQ(two["type"], "session.ready") << two.dump();
  EXPECT_NE(one["payload"]["session_id"], two["payload"]["session_id"]);
  first.ping("abc");
  first.send(R"({"type":"chat.user","id":"j","payload":{"message":"hi"}})");
  const auto answered = first.read();
  EXPECT_EQ(answered["type"], "chat.error") << answered.dump();  // AI is not configured here
  EXPECT_EQ(answered["id"], "j");
  EXPECT_EQ(first.pongs(), std::vector<std::string>{"abc"});
  first.close();
  second.close();
}

TEST_F(TlsListener, MutualTlsAdmitsOnlyClientsOfTheAuthority) {
  start(true);
  const auto stranger = generate(dir_ / "stranger", true);
  const struct {
    const char* name;
    std::optional<fs::path> cert, key;
    bool admitted;
  } cases[] = {
      {"no client certificate", {}, {}, false},
      {"a certificate of another authority", stranger.client_cert, stranger.client_key, false},
      {"the authority's client", keys_.client_cert, keys_.client_key, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = get("/health", c.cert, c.key);
    EXPECT_EQ(r.has_value(), c.admitted);
    if (r) {
      EXPECT_EQ(r->status, 200);
    }
  }
}

}  // namespace
}  // namespace zelt::server
