#include "agent/server/run_server.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/paths.hpp"

namespace zelt::server {
namespace {

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A loopback port held by a plain listening socket for the test's duration.
struct HttpListenerHolder {
  int fd = -1;
  std::uint16_t port = 0;
  static HttpListenerHolder make() {
    HttpListenerHolder h;
    h.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(h.fd, reinterpret_cast<sockaddr*>(&a), length);
    ::listen(h.fd, 1);
    ::getsockname(h.fd, reinterpret_cast<sockaddr*>(&a), &length);
    h.port = ntohs(a.sin_port);
    return h;
  }
  HttpListenerHolder() = default;
  HttpListenerHolder(HttpListenerHolder&& o) noexcept : fd(o.fd), port(o.port) { o.fd = -1; }
  ~HttpListenerHolder() {
    if (fd >= 0) ::close(fd);
  }
};

TEST(ServerConfigLoader, ServesARemoteMemoryBackendAsLocalAndLeavesTheFile) {
  config::AiConfig config = config_store::load_ai_config();
  config.memory.store_backend = config::MemoryStoreBackend::ZeltAgent;
  ASSERT_TRUE(config_store::save_ai_config(config));
  const std::string file = read_all(base::ai_config_path());

  EXPECT_EQ(load_server_config()->memory.store_backend, config::MemoryStoreBackend::Local);
  EXPECT_EQ(read_all(base::ai_config_path()), file);
  EXPECT_NE(file.find("zelt_agent"), std::string::npos);
  std::filesystem::remove(base::ai_config_path());
}

TEST(RunServer, APolicyRefusalStartsNothing) {
  ServerOptions options;
  options.bind = *parse_socket_address("0.0.0.0:1");
  const auto ran = run_server(options);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "非本机 bind 时必须设置 ZELT_AGENT_TOKEN（--token）");
  EXPECT_FALSE(std::filesystem::exists(base::data_path("zelt-agent.pid")));
}

TEST(RunServer, ABindFailureRemovesTheProcessFiles) {
  ServerOptions first;
  first.bind = *parse_socket_address("127.0.0.1:0");
  // A port this process holds: the server's own bind must fail.
  auto holder = HttpListenerHolder::make();
  first.bind.port = holder.port;
  const auto ran = run_server(first);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "Address already in use");
  EXPECT_FALSE(std::filesystem::exists(base::data_path("zelt-agent.pid")));
  EXPECT_FALSE(std::filesystem::exists(base::data_path("zelt-agent.bind")));
}

TEST(RunServer, AnUnreadableCertificateFailsTheStartAndRemovesTheProcessFiles) {
  ServerOptions options;
  options.bind = *parse_socket_address("127.0.0.1:0");
  const std::filesystem::path cert = base::data_path("missing-cert.pem");
  options.tls_cert = cert;
  options.tls_key = base::data_path("missing-key.pem");
  const auto ran = run_server(options);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "读取 TLS 证书 " + cert.string() + " 失败: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(base::data_path("zelt-agent.pid")));
  EXPECT_FALSE(std::filesystem::exists(base::data_path("zelt-agent.bind")));
}

}  // namespace
}  // namespace zelt::server
