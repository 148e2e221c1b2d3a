// The secret vault over HTTP: the admin-level routes of the console and the panel (list, one
// value, add, note, username, category, AI flag, delete, delete by scope, backup, restore or
// merge, password export and import, password generation), each a thin call of one vault
// operation. Uploaded backups and exports reach the vault through private temporary files that
// are deleted as soon as the operation returns; the export file is deleted once read back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/server/router.hpp"
#include "agent/server/web_api/web_api_router.hpp"
#include "ai/secret_guard/password_generator.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "base/error.hpp"

namespace zelt::web_api {

// The scope of a batch deletion from the route's texts: `scope` trimmed and compared exactly,
// "all", "detected", "ids" (with at least one id) or "kind" (with a kind that trims to text).
std::optional<secret_guard::VaultDeleteSelector> parse_vault_delete_scope(std::string_view scope,
                                                                          const std::vector<std::string>& ids,
                                                                          std::string_view kind);

// What the generator route asks for: the generator's own settings record.
using PasswordOptions = secret_guard::PasswordSettings;

// The password generator behind POST /api/vault/generate: the password, or the generator's
// message. Without an installed one, the built-in generator (secret_guard::make_password)
// answers.
using PasswordGenerator = std::function<Result<std::string>(const PasswordOptions& options)>;
void install_password_generator(PasswordGenerator generator);

// Adds the vault routes to `router`. Handlers run on the worker pool (the vault operations block).
void add_vault_routes(server::Router& router, const WebApiState& state);

}  // namespace zelt::web_api
