#include "git/git_settings.hpp"

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/paths.hpp"
#include "base/utf8.hpp"

namespace zelt::git {

std::filesystem::path git_json_path() { return base::data_dir() / "git.json"; }

GitUiState load_git_ui_state(const std::filesystem::path& path) {
  const auto bytes = base::read_file_bytes(path);
  if (!bytes || !*bytes) return {};
  auto state = record::from_text<GitUiState>(**bytes);
  return state ? std::move(*state) : GitUiState{};
}

std::pair<std::string, std::string> cred_entry_names(std::string_view id) {
  if (id.empty()) return {"git.github.password", "git.github.token"};
  return {fmt::format("git.cred.{}.password", id), fmt::format("git.cred.{}.token", id)};
}

SecretEntry read_secret_entry(std::string_view entry_name, platform::CredentialStore& store) {
  auto secret = store.get_secret(kForgeSecretService, entry_name);
  if (!secret) {
    if (secret.error().failure == platform::CredentialFailure::NotFound) return std::nullopt;
    return std::unexpected(SecretEntryFailed{});
  }
  if (secret->empty()) return std::nullopt;
  return base::Secret(std::move(*secret));
}

namespace {

SecretRead read_entry(const std::string& entry_name, platform::CredentialStore& store) {
  auto entry = read_secret_entry(entry_name, store);
  if (!entry) return SecretRead{{}, true};
  return SecretRead{entry->value_or(base::Secret()), false};
}

}  // namespace

SecretRead read_cred_token(std::string_view id, platform::CredentialStore& store) {
  return read_entry(cred_entry_names(id).second, store);
}

SecretRead read_cred_password(std::string_view id, platform::CredentialStore& store) {
  return read_entry(cred_entry_names(id).first, store);
}

std::expected<base::Secret, std::string> resolve_cred_token(std::string_view id, platform::CredentialStore& store) {
  const SecretRead token = read_cred_token(id, store);
  if (!base::is_unicode_blank(token.value.reveal())) return token.value;
  const SecretRead password = read_cred_password(id, store);
  if (base::is_unicode_blank(password.value.reveal())) return std::unexpected(std::string(kNoTokenMessage));
  if (token.read_failed) return std::unexpected(std::string(kTokenUnreadableMessage));
  return password.value;
}

std::optional<std::string> last_namespace_for_host(const GitUiState& state, std::string_view host) {
  const std::string_view wanted = base::trim_unicode_space(host);
  for (const auto& memo : state.last_namespaces)
    if (memo.host == wanted && !base::is_unicode_blank(memo.name_space)) return memo.name_space;
  return std::nullopt;
}

}  // namespace zelt::git
