#include "agent/server/server_options.hpp"

#include <gtest/gtest.h>

namespace zelt::server {
namespace {

std::string last_warning;
void remember(std::string_view message) { last_warning = message; }

TEST(BindPolicy, AcceptsRefusesAndWarnsByTheRules) {
  const char* const kNone = "";
  const struct {
    const char* name;
    const char* bind;
    const char* token;
    const char* admin;
    bool cert, key, client_ca;
    const char* error;    // "" accepted
    const char* warning;  // "" none
  } cases[] = {
      {"any address with both tokens", "0.0.0.0:9876", "a", "b", false, false, false, kNone,
       "非本机部署建议启用 TLS（--tls-cert / --tls-key）"},
      {"any address without tokens", "0.0.0.0:9876", "", "", false, false, false,
       "非本机 bind 时必须设置 ZELT_AGENT_TOKEN（--token）", kNone},
      {"any address with the API token only", "0.0.0.0:9876", "a", "", false, false, false,
       "非本机 bind 时必须设置 ZELT_AGENT_ADMIN_TOKEN（--admin-token）", kNone},
      {"127.0.0.2 without tokens", "127.0.0.2:1", "", "", false, false, false, kNone, kNone},
      {"::1 without tokens", "[::1]:1", "", "", false, false, false, kNone, kNone},
      {"mapped loopback is not loopback", "[::ffff:127.0.0.1]:1", "", "", false, false, false,
       "非本机 bind 时必须设置 ZELT_AGENT_TOKEN（--token）", kNone},
      {"client CA without key", "127.0.0.1:1", "", "", true, false, true,
       "启用 mTLS（--tls-client-ca）需同时指定 --tls-cert 与 --tls-key", kNone},
      // A certificate without its key would run the server without the TLS it was given.
      {"certificate without key", "0.0.0.0:1", "a", "b", true, false, false, "请同时指定 --tls-cert 与 --tls-key", kNone},
      {"key without certificate", "127.0.0.1:1", "", "", false, true, false, "请同时指定 --tls-cert 与 --tls-key", kNone},
      {"full mTLS", "0.0.0.0:1", "a", "b", true, true, true, kNone, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerOptions o;
    o.bind = *parse_socket_address(c.bind);
    o.token = c.token;
    o.admin_token = c.admin;
    if (c.cert) o.tls_cert = "/c.pem";
    if (c.key) o.tls_key = "/c.key";
    if (c.client_ca) o.tls_client_ca = "/ca.pem";
    last_warning.clear();
    const auto checked = check_bind_security(o, &remember);
    EXPECT_EQ(checked ? std::string() : checked.error().message, c.error);
    EXPECT_EQ(last_warning, c.warning);
  }
}

}  // namespace
}  // namespace zelt::server
