// What the agent server is started with: the listen address, the three tokens, the TLS files and
// the gateway switch; and the bind and token policy every start is held to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/core/socket_address.hpp"
#include "base/error.hpp"

namespace zelt::server {

using core::SocketAddress;
using core::parse_socket_address;
using core::is_loopback_bind;

struct ServerOptions {
  SocketAddress bind;
  std::string token;             // API token; empty when unset
  std::string admin_token;       // empty when unset
  std::string secondmate_token;  // empty when unset
  std::optional<std::filesystem::path> tls_cert, tls_key, tls_client_ca;
  bool no_openai_gateway = false;
};

// The bind and token policy, first refusal wins: a non-loopback bind needs the API token
// ("非本机 bind 时必须设置 ZELT_AGENT_TOKEN（--token）") and the admin token
// ("非本机 bind 时必须设置 ZELT_AGENT_ADMIN_TOKEN（--admin-token）"), and without a certificate
// gets the console warning "非本机部署建议启用 TLS（--tls-cert / --tls-key）"; a certificate
// without its key (or a key without its certificate) is refused ("请同时指定 --tls-cert 与
// --tls-key"), so a server never silently runs without the TLS it was given; a client CA needs
// both ("启用 mTLS（--tls-client-ca）需同时指定 --tls-cert 与 --tls-key"). `warn` receives the
// warning (the console by default).
Result<void> check_bind_security(const ServerOptions& options,
                                 void (*warn)(std::string_view message) = nullptr);

}  // namespace zelt::server
