// How a client reaches a running agent: its address or URL, the connection mode, TLS client
// files, an admin token, and whether to use that agent and take the configuration from it. The
// record has no key of its own in `config.json`: its 10 keys stand flattened among the top-level
// keys, after those of RemoteSettings, and are all always written.
#pragma once

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

enum class AgentZeltMode { Local, Gateway, Ide };

constexpr auto record_words(record::of<AgentZeltMode>) {
  return record::words<AgentZeltMode>("AgentZeltMode", "local", "gateway", "ide");
}

// Every key defaults to its member initialiser, which is also the record default; null is refused
// for every key. `admin_token` is a secret (config_secret_fields.hpp), held as the file holds it.
struct AgentZeltSettings {
  std::string agent_url;
  bool use_agent = false;
  AgentZeltMode agent_zelt_mode = AgentZeltMode::Local;
  // The other agent's admin token.
  std::string admin_token;
  std::string agent_host = "127.0.0.1";
  std::uint16_t agent_port = 9876;
  bool agent_use_tls = false;
  // Paths of the TLS client certificate and its key.
  std::string agent_tls_client_cert;
  std::string agent_tls_client_key;
  bool sync_config_from_agent = true;

  bool operator==(const AgentZeltSettings&) const = default;
};

constexpr auto record_fields(record::of<AgentZeltSettings>) {
  using R = AgentZeltSettings;
  using record::field;
  return record::describe<R>("AgentZeltSettings", record::defaults, field("agent_url", &R::agent_url),
                             field("use_agent", &R::use_agent), field("agent_zelt_mode", &R::agent_zelt_mode),
                             field("admin_token", &R::admin_token), field("agent_host", &R::agent_host),
                             field("agent_port", &R::agent_port), field("agent_use_tls", &R::agent_use_tls),
                             field("agent_tls_client_cert", &R::agent_tls_client_cert),
                             field("agent_tls_client_key", &R::agent_tls_client_key),
                             field("sync_config_from_agent", &R::sync_config_from_agent));
}
ZELT_RECORD_CODEC_DECLARE(AgentZeltSettings);

}  // namespace zelt::config
