// The context of every forge action: for an existing repository, the remote, the token and the
// forge kind; for a new repository, the API host, the token, the owner of the current remote and
// the kind. Built per call from the project's remote and the user's forge set-up
// (git_settings.hpp); nothing outlives the call but the SSH alias cache. Any thread.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/platform/credential_store.hpp"
#include "base/secret.hpp"
#include "git/forge/forge_http.hpp"
#include "git/forge/forge_repo.hpp"
#include "git/git_settings.hpp"

namespace zelt::git {

struct ForgeRepoContext {
  ForgeRepo remote;
  base::Secret token;
  ForgeKind kind = ForgeKind::GitHub;
};

struct ForgeCreateContext {
  std::string api_host;  // possibly with a port
  base::Secret token;
  std::optional<std::string> owner;  // of the project's current remote
  ForgeKind kind = ForgeKind::GitHub;
};

// The credential id for a repository: its first binding's when that names one, else the active
// credential (possibly empty: the older single-GitHub set-up).
std::string choose_cred_id(const GitUiState& state, const std::optional<ForgeRepo>& remote);

// The context of the repository the project's remote names (`workspace` none: no remote), with
// the settings read from `settings` (the `git_json_path()` of the variants without it).
std::expected<ForgeRepoContext, std::string> forge_repo_context_at(
    const std::optional<std::filesystem::path>& workspace, const std::filesystem::path& settings,
    platform::CredentialStore& store = platform::system_credential_store());
std::expected<ForgeRepoContext, std::string> forge_repo_context(const std::optional<std::filesystem::path>& workspace);

// The context of creating a repository from the project (which may have no remote yet).
std::expected<ForgeCreateContext, std::string> forge_create_context_at(
    const std::optional<std::filesystem::path>& workspace, const std::filesystem::path& settings,
    platform::CredentialStore& store = platform::system_credential_store());
std::expected<ForgeCreateContext, std::string> forge_create_context(
    const std::optional<std::filesystem::path>& workspace);

}  // namespace zelt::git
