// The foreground `serve` command and `ping`: settle tokens, address and TLS files, refuse a second
// server where one answers, check the port, record the launch, apply the bind policy and run the
// server; and the one-word health check of the local server.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "agent/core/serve_records.hpp"
#include "base/error.hpp"

namespace zelt::commands {

struct ServeRequest {
  std::string bind;
  std::string token;        // empty: not given
  std::string admin_token;  // empty: not given
  std::optional<std::filesystem::path> tls_cert, tls_key, tls_client_ca;
  bool no_tls = false;
  bool no_openai_gateway = false;
};

// The launch record of a start on `bind`: TLS files as given (all three as given when any is
// given), else the recorded ones when the record is for the same address and has both a
// certificate and a key, none under `no_tls`; the gateway switch given or recorded for the
// same address.
core::ServeLaunch build_serve_launch(std::string_view bind, const std::optional<std::filesystem::path>& tls_cert,
                                     const std::optional<std::filesystem::path>& tls_key,
                                     const std::optional<std::filesystem::path>& tls_client_ca, bool no_tls,
                                     bool no_openai_gateway);

// Runs the server in this process until it stops. When one already answers on the address,
// prints "zelt-agent 已在运行: {admin url}" and the hint line and succeeds. Errors:
// "无效 bind 地址: {}", "端口 {} 已被占用: {}" (before the launch record is written), the launch
// record's write error, the policy's refusal, the server's own error. Main thread.
Result<void> run_serve_command(const ServeRequest& request);

// The base address `ping` probes without `--url`: `serve_base_url` of `resolve_serve_bind`.
std::string ping_default_url();

// Probes "{url or default}/health" (3 s, any certificate accepted) and prints "ok" or
// "unavailable" with a line break; gives whether it answered.
bool run_ping_command(const std::optional<std::string>& url);

}  // namespace zelt::commands
