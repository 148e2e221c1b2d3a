#include "log/redaction.hpp"

#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "base/private_folders.hpp"
#include "base/utf8.hpp"
#include "log/append.hpp"
#include "log/message_text.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::log {
namespace {

// Sorted, for binary search.
constexpr std::array<std::string_view, 25> kUnredactedKeys = {
    "action",        "args_digest", "auto",        "call_id",       "checkpoint_id",
    "conversation_id", "event",     "idempotency_key", "kind",       "level",
    "mode",          "name",        "project_key", "remote",        "result_digest",
    "round",         "rule",        "schema_version", "source",     "status",
    "step_id",       "tool",        "ts",          "turn_id",       "turn_seq"};

// Set while this thread is inside `redact_for_log`: a log call made by the secret guard while it
// redacts must not call the secret guard again.
thread_local bool t_redacting = false;

class RedactingMarker {
 public:
  RedactingMarker() { t_redacting = true; }
  ~RedactingMarker() { t_redacting = false; }
  RedactingMarker(const RedactingMarker&) = delete;
  RedactingMarker& operator=(const RedactingMarker&) = delete;
};

// Puts the thread's previous secret scope back when the redaction ends, however it ends.
class ScopeRestorer {
 public:
  explicit ScopeRestorer(SecretScope previous) : previous_(std::move(previous)) {}
  ~ScopeRestorer() { set_thread_secret_scope(std::move(previous_)); }
  ScopeRestorer(const ScopeRestorer&) = delete;
  ScopeRestorer& operator=(const ScopeRestorer&) = delete;

 private:
  SecretScope previous_;
};

}  // namespace

bool is_unredacted_json_key(std::string_view key) {
  static_assert(std::is_sorted(kUnredactedKeys.begin(), kUnredactedKeys.end()));
  return std::binary_search(kUnredactedKeys.begin(), kUnredactedKeys.end(), key);
}

std::string redact_for_log(std::string_view text) {
  if (t_redacting || vault_lock_depth() != 0) return std::string(kRedactionPlaceholder);
  RedactingMarker marker;
  const std::string input = well_formed_text(text);
  try {
    scan_shell_command_secrets(input);
    ScopeRestorer restore(secret_scope_guard(kLogSecretScopeLabel, true));
    return redact_secrets_in_text(input);
  } catch (...) {
    // Writing the text unmasked is the one outcome the log must never have.
    return std::string(kRedactionPlaceholder);
  }
}

void redact_json_value(nlohmann::json& value) {
  if (value.is_string()) {
    value = redact_for_log(value.get_ref<const std::string&>());
  } else if (value.is_array()) {
    for (auto& element : value) redact_json_value(element);
  } else if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!is_unredacted_json_key(it.key())) redact_json_value(it.value());
  }
}

std::string redact_json_or_text(std::string_view text) {
  const std::string whole = well_formed_text(text);
  const std::string_view trimmed = base::trim_unicode_space(whole);
  // Only an object is read as JSON; other text skips the parser (and its exceptions), which the
  // task store's save of many plain outputs would otherwise pay for on every result.
  if (trimmed.starts_with('{')) {
    try {
      auto value = nlohmann::json::parse(trimmed, nullptr, /*allow_exceptions=*/false);
      if (value.is_object()) {
        redact_json_value(value);
        return value.dump();
      }
    } catch (const nlohmann::json::exception&) {
    }
  }
  return redact_for_log(text);
}

Result<void> append_redacted_line(const std::filesystem::path& path, std::string_view text) {
  if (path.has_parent_path()) (void)base::create_private_folders(path.parent_path());
  std::string line = redact_json_or_text(text);
  line.push_back('\n');
  return append_log_bytes(path, line);
}

}  // namespace zelt::log
