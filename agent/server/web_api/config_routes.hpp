// The whole configuration over HTTP. The console's four routes of the route table: GET and POST
// /api/config (the masked flat view and its save), GET /api/config/schema (open) and POST
// /api/reload. And the administrator's eight routes of the main router, each with its own access
// check and the reply "unauthorized": GET and POST /api/config/full, POST /api/channels/reload,
// POST /api/channels/action, GET /api/relay/status, POST /api/test, POST /api/test/email and
// GET /api/info. The work is the console operations' (ai/web_console/configuration.hpp).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

// Adds the four console routes to `router`.
void add_config_routes(server::Router& router, const WebApiState& state);

// What the administrator's routes know of the server, fixed when it builds its router.
struct ConfigApiState {
  std::string admin_token;
  // The main server's address, for the channel start and the server description.
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  bool tls = false;
  bool client_certificates = false;
};

// The variable that names the relay status file.
inline constexpr const char* kRelayStatusFileEnv = "ZELT_AGENT_RELAY_STATUS_FILE";
// The largest relay status file that is read.
inline constexpr std::uintmax_t kRelayStatusLimit = 1'048'576;

struct RelayStatus {
  nlohmann::json status;
  std::uint64_t age_secs = 0;
};

// The relay status file at `path` (links followed): a regular file of at most kRelayStatusLimit
// bytes holding one JSON value, and its age at `now` in whole seconds (0 for a modification time
// in the future). The error is the reply's text.
std::expected<RelayStatus, std::string> read_relay_status_file(const std::filesystem::path& path,
                                                               std::chrono::system_clock::time_point now);

// The router of the eight administrator's routes.
server::Router config_api_router(const ConfigApiState& state);

}  // namespace zelt::web_api
