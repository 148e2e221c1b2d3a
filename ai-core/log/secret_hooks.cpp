#include "log/secret_hooks.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "base/utf8.hpp"

namespace zelt::log {
namespace {

struct HookTable {
  std::mutex mu;
  // Replaced as a whole so a caller can keep using the copy it took while another thread
  // installs new functions.
  std::shared_ptr<const SecretGuardHooks> hooks;  // guarded by mu
};

HookTable& hook_table() {
  static HookTable* table = new HookTable();  // never destroyed: threads may log during exit
  return *table;
}

std::shared_ptr<const SecretGuardHooks> current_hooks() {
  auto& t = hook_table();
  std::lock_guard lock(t.mu);
  return t.hooks;
}

thread_local SecretScope t_scope;
thread_local std::uint32_t t_vault_lock_depth = 0;

// Trimmed as the secret guard trims: Unicode white space for well-formed text, ASCII white space
// otherwise (a label of stray bytes is still a label).
std::string_view trim_label(std::string_view text) {
  if (base::is_valid_utf8(text)) return base::trim_unicode_space(text);
  const auto first = text.find_first_not_of(" \t\r\n\v\f");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\v\f");
  return text.substr(first, last - first + 1);
}

}  // namespace

void install_secret_guard_hooks(SecretGuardHooks hooks) {
  auto& t = hook_table();
  std::lock_guard lock(t.mu);
  auto merged = std::make_shared<SecretGuardHooks>(t.hooks ? *t.hooks : SecretGuardHooks{});
  if (hooks.redact_secrets_in_text) merged->redact_secrets_in_text = std::move(hooks.redact_secrets_in_text);
  if (hooks.scan_shell_command_secrets)
    merged->scan_shell_command_secrets = std::move(hooks.scan_shell_command_secrets);
  t.hooks = std::move(merged);
}

void reset_secret_guard_hooks() {
  auto& t = hook_table();
  std::lock_guard lock(t.mu);
  t.hooks.reset();
}

std::string redact_secrets_in_text(std::string_view text) {
  const auto hooks = current_hooks();
  if (!hooks || !hooks->redact_secrets_in_text) return std::string(text);
  return hooks->redact_secrets_in_text(text);
}

void scan_shell_command_secrets(std::string_view text) {
  if (trim_label(text).empty()) return;
  const auto hooks = current_hooks();
  if (hooks && hooks->scan_shell_command_secrets) hooks->scan_shell_command_secrets(text);
}

SecretScope thread_secret_scope() { return t_scope; }

SecretScope secret_scope_guard(std::string_view owner, bool flag) {
  SecretScope previous = std::move(t_scope);
  const auto trimmed = trim_label(owner);
  t_scope = SecretScope{trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed), flag};
  return previous;
}

void set_thread_secret_scope(SecretScope scope) { t_scope = std::move(scope); }

std::uint32_t vault_lock_depth() { return t_vault_lock_depth; }

VaultLockDepthGuard::VaultLockDepthGuard() { ++t_vault_lock_depth; }
VaultLockDepthGuard::~VaultLockDepthGuard() { --t_vault_lock_depth; }

}  // namespace zelt::log
