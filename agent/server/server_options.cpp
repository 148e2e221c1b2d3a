#include "agent/server/server_options.hpp"

#include <fmt/format.h>

#include "log/console.hpp"

namespace zelt::server {

namespace {
void console_warning(std::string_view message) {
  log::console_event(log::ConsoleLevel::Warn, "zelt_agent_server", message);
}
}  // namespace

Result<void> check_bind_security(const ServerOptions& options, void (*warn)(std::string_view message)) {
  if (!is_loopback_bind(options.bind)) {
    if (options.token.empty()) return std::unexpected(Error("非本机 bind 时必须设置 ZELT_AGENT_TOKEN（--token）"));
    if (options.admin_token.empty())
      return std::unexpected(Error("非本机 bind 时必须设置 ZELT_AGENT_ADMIN_TOKEN（--admin-token）"));
    if (!options.tls_cert) (warn != nullptr ? warn : console_warning)("非本机部署建议启用 TLS（--tls-cert / --tls-key）");
  }
  if (options.tls_cert.has_value() != options.tls_key.has_value())
    if (!options.tls_client_ca) return std::unexpected(Error("请同时指定 --tls-cert 与 --tls-key"));
  if (options.tls_client_ca && (!options.tls_cert || !options.tls_key))
    return std::unexpected(Error("启用 mTLS（--tls-client-ca）需同时指定 --tls-cert 与 --tls-key"));
  return {};
}

}  // namespace zelt::server
