#include "git/forge_context.hpp"

#include <fmt/format.h>

#include "base/utf8.hpp"
#include "git/ssh_alias.hpp"

namespace zelt::git {

std::string choose_cred_id(const GitUiState& state, const std::optional<ForgeRepo>& remote) {
  if (remote) {
    const std::string key = fmt::format("{}/{}/{}", remote->host, remote->owner, remote->name);
    for (const auto& binding : state.bindings) {
      if (binding.repo != key) continue;
      if (!binding.cred_id.empty()) return binding.cred_id;
      break;  // a first binding without an id leaves the choice to the active credential
    }
  }
  return state.active_cred;
}

std::expected<ForgeRepoContext, std::string> forge_repo_context_at(const std::optional<std::filesystem::path>& workspace,
                                                                   const std::filesystem::path& settings,
                                                                   platform::CredentialStore& store) {
  auto remote = detect_remote(workspace);
  if (!remote) return std::unexpected("这个项目没有可识别的远端（origin 或第一个远端）—— 先在 Git 面板里确认远端");
  const GitUiState state = load_git_ui_state(settings);
  const ForgeKind kind = forge_kind(remote->host);
  auto token = resolve_cred_token(choose_cred_id(state, remote), store);
  if (!token) return std::unexpected(std::move(token.error()));
  return ForgeRepoContext{std::move(*remote), std::move(*token), kind};
}

std::expected<ForgeRepoContext, std::string> forge_repo_context(const std::optional<std::filesystem::path>& workspace) {
  return forge_repo_context_at(workspace, git_json_path());
}

std::expected<ForgeCreateContext, std::string> forge_create_context_at(
    const std::optional<std::filesystem::path>& workspace, const std::filesystem::path& settings,
    platform::CredentialStore& store) {
  const GitUiState state = load_git_ui_state(settings);
  const auto remote = detect_remote(workspace);
  const std::string id = choose_cred_id(state, remote);
  std::string cred_host = state.github.host;
  for (const auto& credential : state.credentials) {
    if (credential.id == id && !base::is_unicode_blank(credential.host)) {
      cred_host = credential.host;
      break;
    }
  }
  auto api = resolve_api_host(remote, cred_host);
  if (!api) return std::unexpected(std::move(api.error()));
  auto token = resolve_cred_token(id, store);
  if (!token) return std::unexpected(std::move(token.error()));
  const ForgeKind kind = forge_kind(api->host);
  return ForgeCreateContext{std::move(api->host), std::move(*token), std::move(api->owner), kind};
}

std::expected<ForgeCreateContext, std::string> forge_create_context(
    const std::optional<std::filesystem::path>& workspace) {
  return forge_create_context_at(workspace, git_json_path());
}

}  // namespace zelt::git
