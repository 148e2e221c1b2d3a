// The user's forge set-up as this system reads it, never writes it: the settings file `git.json`
// directly in the data directory (credentials, which credential each repository uses, the active
// one, the namespace last used per host) and the secrets of each credential in the operating
// system's credential store under the service "pelora-zelt". Both are written by a Git panel
// outside the system. Nothing is cached: each call loads the file and reads the secrets anew.
// Secrets stay in `base::Secret`; only the two messages of `resolve_cred_token` speak of them.
// Any thread; a secret read is bounded by the store's time limit.
#pragma once

#include <filesystem>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/platform/credential_store.hpp"
#include "base/record/record.hpp"
#include "base/secret.hpp"

namespace zelt::git {

// The older single-GitHub set-up; only `host` is read.
struct GitHubSettings {
  std::string host;
  std::string username;
  std::string token;
  std::string password;
};
constexpr auto record_fields(record::of<GitHubSettings>) {
  return record::describe<GitHubSettings>(
      "GitHubSettings", record::defaults, record::field("host", &GitHubSettings::host),
      record::field("username", &GitHubSettings::username), record::field("token", &GitHubSettings::token),
      record::field("password", &GitHubSettings::password));
}

struct GitCredential {
  std::string id;     // the key of bindings, `active_cred` and the secret entries
  std::string label;  // the name the Git panel shows
  std::string host;   // the forge's API address (with its port for a self-hosted instance)
  std::string username;
};
constexpr auto record_fields(record::of<GitCredential>) {
  return record::describe<GitCredential>("GitCredential", record::field("id", &GitCredential::id),
                                         record::field("label", &GitCredential::label),
                                         record::field("host", &GitCredential::host),
                                         record::field("username", &GitCredential::username));
}

struct RepoBinding {
  std::string repo;     // "host/owner/name" of a repository's remote
  std::string cred_id;  // empty: the active credential
};
constexpr auto record_fields(record::of<RepoBinding>) {
  return record::describe<RepoBinding>("RepoBinding", record::field("repo", &RepoBinding::repo),
                                       record::field("cred_id", &RepoBinding::cred_id));
}

struct NamespaceMemo {
  std::string host;
  std::string name_space;  // the namespace last chosen on `host`
};
constexpr auto record_fields(record::of<NamespaceMemo>) {
  return record::describe<NamespaceMemo>("NamespaceMemo", record::field("host", &NamespaceMemo::host),
                                         record::field("namespace", &NamespaceMemo::name_space));
}

struct GitUiState {
  std::string commit_message;  // the Git panel's own state, not read here
  std::string clone_url;
  std::string new_branch;
  GitHubSettings github;
  std::vector<GitCredential> credentials;
  std::string active_cred;
  std::vector<RepoBinding> bindings;
  std::vector<NamespaceMemo> last_namespaces;
};
constexpr auto record_fields(record::of<GitUiState>) {
  return record::describe<GitUiState>(
      "GitUiState", record::defaults, record::field("commit_message", &GitUiState::commit_message),
      record::field("clone_url", &GitUiState::clone_url), record::field("new_branch", &GitUiState::new_branch),
      record::field("github", &GitUiState::github), record::field("credentials", &GitUiState::credentials),
      record::field("active_cred", &GitUiState::active_cred), record::field("bindings", &GitUiState::bindings),
      record::field("last_namespaces", &GitUiState::last_namespaces));
}

// The service of every forge secret in the credential store.
inline constexpr std::string_view kForgeSecretService = "pelora-zelt";

// `git.json` directly in the data directory.
std::filesystem::path git_json_path();

// The state in `path`; the empty state when the file is missing, unreadable or not entirely
// valid (a wrong type, a null, a missing key of an array record, a key given twice). Silent; the
// file is never touched.
GitUiState load_git_ui_state(const std::filesystem::path& path);

// (password entry, token entry) of a credential: "git.cred.{id}.password" / "git.cred.{id}.token",
// or the older set-up's "git.github.password" / "git.github.token" for an empty id.
std::pair<std::string, std::string> cred_entry_names(std::string_view id);

// One entry of the forge service: its text exactly as stored, nothing for a missing or empty
// entry, or a failure of the store (its description is not kept).
struct SecretEntryFailed {};
using SecretEntry = std::expected<std::optional<base::Secret>, SecretEntryFailed>;
SecretEntry read_secret_entry(std::string_view entry_name,
                              platform::CredentialStore& store = platform::system_credential_store());

// A credential secret: its text (empty when absent or unreadable) and whether the store failed.
struct SecretRead {
  base::Secret value;
  bool read_failed = false;
};
SecretRead read_cred_token(std::string_view id, platform::CredentialStore& store = platform::system_credential_store());
SecretRead read_cred_password(std::string_view id,
                              platform::CredentialStore& store = platform::system_credential_store());

inline constexpr std::string_view kNoTokenMessage =
    "没有可用的访问令牌 —— 到 Git 面板的「⚙ 设置」填一份（只读用 repo 只读 / read_api）";
inline constexpr std::string_view kTokenUnreadableMessage =
    "钥匙串里的令牌这次读不到（不是没配）—— 到「⚙ 设置」重新输入一次并保存";

// The token a forge request sends for a credential: its token entry unless blank, else its
// password; a password never stands in for a token the store could not give.
std::expected<base::Secret, std::string> resolve_cred_token(
    std::string_view id, platform::CredentialStore& store = platform::system_credential_store());

// The namespace of the first memo for exactly `host` (trimmed) whose namespace is not blank.
std::optional<std::string> last_namespace_for_host(const GitUiState& state, std::string_view host);

}  // namespace zelt::git
