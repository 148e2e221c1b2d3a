// The API host of a new repository: the project's remote host, or the credential's, with an SSH
// host alias (a dot-less name only the user's SSH configuration maps to a server) resolved by
// `ssh -G`. Each alias's outcome, resolved or not, is remembered for the life of the process;
// the cache's lock is held for one lookup or one store, never while ssh runs. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "git/forge/forge_repo.hpp"

namespace zelt::git {

// Whether `host` (normalised, cut at its port) is a non-empty dot-less name other than
// "localhost" that does not begin with "-" (which ssh would read as an option).
bool is_ssh_host_alias(std::string_view host);

// The API host for `host`: itself when it is no alias; else the credential host when it is not
// blank (the alias is still resolved once and cached), else the name ssh maps the alias to.
std::expected<std::string, std::string> resolve_ssh_alias(std::string_view host, std::string_view cred_host);

// The API host of a new repository and the owner of the project's remote (none without one).
struct ApiHost {
  std::string host;
  std::optional<std::string> owner;
};
std::expected<ApiHost, std::string> resolve_api_host(const std::optional<ForgeRepo>& remote,
                                                     std::string_view cred_host);

}  // namespace zelt::git
