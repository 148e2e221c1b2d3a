// The console's routes that manage the installation: the choice of the managed model service's
// model (GET /api/managed/models, POST /api/managed/model) and the key generation
// (POST /api/keys/generate). All three need the admin level; their texts are not localised
// (fixed English texts, or the failing service's own).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/core/key_set.hpp"
#include "agent/server/router.hpp"
#include "agent/core/keys_generate_body.hpp"
#include "agent/server/web_api/web_api_router.hpp"

namespace zelt::web_api {

// Adds the three routes to `router`.
void add_installation_routes(server::Router& router, const WebApiState& state);

// What `generate_keys` is asked for by `body`: its folder (`dir`, else `keys_dir`), the hosts
// of `core::key_hosts`, the token file unless `tls_only`, the certificates unless `tokens_only`.
core::KeysGenerateOptions keys_generate_options(const core::KeysGenerateBody& body);

// The reply members of a generation: `ok` true, the folder, the two tokens ("" when not made),
// the five certificate paths (null when not written) and `tokens_env`. Fails with
// "path contains invalid UTF-8 characters" when a path is not UTF-8 text.
std::expected<nlohmann::json, std::string> generated_keys_json(const core::GeneratedKeys& keys);

}  // namespace zelt::web_api
