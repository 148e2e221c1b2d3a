#include "ai/secret_guard/secret_redaction.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/secret_masking.hpp"
#include "ai/secret_guard/guard_log.hpp"
#include "ai/secret_guard/secret_detector.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/unicode_text.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "base/time.hpp"
#include "base/text_case.hpp"

namespace zelt::secret_guard {
namespace {

struct SettingsCell {
  std::mutex mu;
  std::optional<SecretGuardConfig> config;  // guarded by mu
};

SettingsCell& settings_cell() {
  static SettingsCell* cell = new SettingsCell();
  return *cell;
}

constexpr std::array<std::string_view, 10> kSecretMarks = {
    "sk-", "AKIA", "ASIA", "github_pat_", "ghp_", "glpat-", "eyJ", "-----BEGIN", "://", "{{secret:"};
constexpr std::array<std::string_view, 6> kSecretWords = {"password", "token",         "secret",
                                                          "api_key",  "authorization", "passwd"};

// Long texts that redaction left as they were, with what they were checked against: the same
// text (an agent's system prompt, sent with every model request) is not scanned again while the
// vault's values, the known secrets, the settings and the thread's registration scope stay as
// they were. A text that had something masked is never kept: its redaction registers and counts
// hits each time.
// At most 8 texts of 2 KiB to 256 KiB are kept (2 MiB at the most): a prompt is in that range, a
// large tool result passes once and is not worth holding.
constexpr std::size_t kCleanTextMinBytes = 2048;
constexpr std::size_t kCleanTextMaxBytes = 262144;
constexpr std::size_t kCleanTextsKept = 8;

struct CleanTexts {
  std::mutex mu;
  // What the kept texts were checked against; all guarded by mu.
  std::shared_ptr<const RedactionForms> forms;  // held, so its address is not reused
  std::uint64_t known_generation = 0;
  SecretGuardConfig config;
  bool no_register = false;
  std::deque<std::string> texts;  // the most recent first
};

CleanTexts& clean_texts() {
  static CleanTexts* texts = new CleanTexts();
  return *texts;
}

struct CleanCheck {
  std::shared_ptr<const RedactionForms> forms;
  std::uint64_t known_generation;
  bool no_register;
};

CleanCheck clean_check_now() {
  return {vault_redaction_forms(), known_secrets_generation(), thread_secret_scope().no_register};
}

bool known_clean(std::string_view text, const SecretGuardConfig& config, const CleanCheck& now) {
  auto& kept = clean_texts();
  std::lock_guard lock(kept.mu);
  if (kept.forms != now.forms || kept.known_generation != now.known_generation || !(kept.config == config) ||
      kept.no_register != now.no_register)
    return false;
  return std::any_of(kept.texts.begin(), kept.texts.end(), [&](const std::string& t) { return t == text; });
}

void keep_clean(std::string_view text, const SecretGuardConfig& config, CleanCheck now) {
  auto& kept = clean_texts();
  std::lock_guard lock(kept.mu);
  if (kept.forms != now.forms || kept.known_generation != now.known_generation || !(kept.config == config) ||
      kept.no_register != now.no_register) {
    kept.texts.clear();
    kept.forms = std::move(now.forms);
    kept.known_generation = now.known_generation;
    kept.config = config;
    kept.no_register = now.no_register;
  }
  kept.texts.emplace_front(text);
  if (kept.texts.size() > kCleanTextsKept) kept.texts.pop_back();
}

bool inside_any(const std::vector<SecretReferenceSpan>& spans, std::size_t start, std::size_t end) {
  for (const auto& s : spans)
    if (start < s.end && end > s.start) return true;
  return false;
}

// Replaces every occurrence of `form` outside existing references; true when any was replaced.
bool replace_form(std::string& text, std::string_view form, std::string_view reference) {
  bool replaced = false;
  std::size_t at = 0;
  auto spans = find_secret_references(text);
  while (true) {
    const auto found = text.find(form, at);
    if (found == std::string::npos) break;
    if (inside_any(spans, found, found + form.size())) {
      at = found + 1;
      continue;
    }
    text.replace(found, form.size(), reference);
    replaced = true;
    at = found + reference.size();
    spans = find_secret_references(text);
  }
  return replaced;
}

enum class Expansion { Value, ShellVariable };

// Replaces references from the last to the first, so earlier offsets stay valid.
ShellSecretCommand expand(std::string_view text, Expansion mode) {
  ShellSecretCommand out{std::string(text), {}};
  const auto spans = find_secret_references(text);
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    const auto found = vault_lookup_value(it->id);
    if (!found) continue;
    if (!found->ai_usable) {
      guard_warn(kVaultTarget, fmt::format("引用 {} 未授权 AI 使用，拒绝代换", it->id));
      continue;
    }
    if (mode == Expansion::Value) {
      out.command.replace(it->start, it->end - it->start, found->value);
    } else {
      const std::string name = secret_variable_name(it->id);
      out.command.replace(it->start, it->end - it->start, fmt::format("${{{}}}", name));
      out.variables.emplace_back(name, found->value);
    }
  }
  std::reverse(out.variables.begin(), out.variables.end());
  return out;
}

}  // namespace

void install_secret_guard_config(const SecretGuardConfig& config) {
  auto& cell = settings_cell();
  std::lock_guard lock(cell.mu);
  cell.config = config;
}

SecretGuardConfig installed_secret_guard_config() {
  auto& cell = settings_cell();
  std::lock_guard lock(cell.mu);
  return cell.config.value_or(SecretGuardConfig{});
}

std::string redact_secrets_in_text(std::string_view text) {
  return redact_text_with_options(text, installed_secret_guard_config());
}

namespace {

// looks_like_secret and mask_known_secrets against a snapshot of the vault's forms.
bool looks_secret(std::string_view text, const RedactionForms& forms) {
  for (const auto mark : kSecretMarks)
    if (text.find(mark) != std::string_view::npos) return true;
  if (may_contain_known_value(text, forms)) return true;
  if (!known_secrets_in(text, 1).empty()) return true;
  const std::string lower = base::ascii_lower(text);
  for (const auto word : kSecretWords)
    if (lower.find(word) != std::string::npos) return true;
  return false;
}

std::string masked(std::string_view input, std::uint64_t min_len, const RedactionForms& forms) {
  std::string text(input);
  std::vector<std::string> hit;
  for (const auto& [form, id] : forms) {
    if (form.size() < min_len || text.find(form) == std::string::npos) continue;
    if (replace_form(text, form, make_secret_reference(id)) &&
        std::find(hit.begin(), hit.end(), id) == hit.end())
      hit.push_back(id);
  }
  if (!hit.empty()) vault_record_hits(hit, std::to_string(base::unix_now_secs()));
  // Configured secrets and session tokens are never vaulted; they are masked under the id their
  // value would have.
  for (const auto& value : known_secrets_in(text, min_len)) replace_form(text, value, make_secret_reference(vault_entry_id(value)));
  return text;
}

}  // namespace

std::string redact_text_with_options(std::string_view text, const SecretGuardConfig& config) {
  if (text.empty() || !config.enabled) return std::string(text);
  // One look at the vault serves the whole text (each look checks the vault file), taken before
  // the scan: a change while it runs makes the text's check stale, not kept.
  CleanCheck before = clean_check_now();
  const bool long_text = text.size() >= kCleanTextMinBytes && text.size() <= kCleanTextMaxBytes;
  if (long_text && known_clean(text, config, before)) return std::string(text);
  std::string out(text);
  if (looks_secret(text, *before.forms)) {
    if (config.register_on_detect) {
      out = scan_secrets_l1(text, config);
      // The detector may have vaulted a value just now: its forms are masked too.
      out = masked(out, config.min_mask_len, *vault_redaction_forms());
    } else {
      out = masked(out, config.min_mask_len, *before.forms);
    }
  }
  if (long_text && out == text) keep_clean(text, config, std::move(before));
  return out;
}

bool looks_like_secret(std::string_view text) { return looks_secret(text, *vault_redaction_forms()); }

std::string mask_known_secrets(std::string_view input, std::uint64_t min_len) {
  return masked(input, min_len, *vault_redaction_forms());
}

void redact_json_strings(nlohmann::json& value, const SecretGuardConfig& config) {
  if (value.is_string()) {
    auto& text = value.get_ref<std::string&>();
    text = redact_text_with_options(text, config);
  } else if (value.is_array()) {
    for (auto& element : value) redact_json_strings(element, config);
  }
}

namespace {

// The last segment of a settings path: "api_key" of "api_profiles[0].api_key" or "remote/api_key".
std::string_view last_path_segment(std::string_view path) {
  while (!path.empty() && (path.back() == ']' || path.back() == '.' || path.back() == '/')) path.remove_suffix(1);
  const auto cut = path.find_last_of(".[/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

bool names_secret_setting(const nlohmann::json& object, std::string_view member) {
  const auto it = object.find(member);
  return it != object.end() && it->is_string() &&
         config::is_secret_key_name(last_path_segment(it->get_ref<const std::string&>()));
}

// Whether the string was masked.
bool mask_named_string(nlohmann::json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().empty()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  // Masked already (a history read back from a saved conversation): left as it is.
  if (text.starts_with(kReferenceOpen) && text.ends_with(kReferenceClose)) return false;
  value = make_secret_reference(vault_entry_id(text));
  return true;
}

}  // namespace

bool mask_named_secret_arguments(nlohmann::json& arguments) {
  bool masked = false;
  if (arguments.is_array()) {
    for (auto& element : arguments) masked = mask_named_secret_arguments(element) || masked;
    return masked;
  }
  if (!arguments.is_object()) return false;
  if (names_secret_setting(arguments, "field") || names_secret_setting(arguments, "path"))
    if (const auto value = arguments.find("value"); value != arguments.end()) masked = mask_named_string(*value);
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (config::is_secret_key_name(it.key()) && it->is_string()) {
      masked = mask_named_string(*it) || masked;
      continue;
    }
    masked = mask_named_secret_arguments(*it) || masked;
  }
  return masked;
}

std::string mask_named_secret_argument_text(std::string_view arguments) {
  nlohmann::json value = nlohmann::json::parse(arguments, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded() || !mask_named_secret_arguments(value)) return std::string(arguments);
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::string> chat_message_scope_label(std::string_view role, std::string_view tool_name,
                                                    std::optional<std::string_view> channel_origin) {
  if (role.empty()) return std::nullopt;
  if (role == "assistant") return "助手回复";
  if (role == "system") return "系统提示";
  if (role == "tool") return tool_name.empty() ? std::string("工具输出") : fmt::format("{} 输出", tool_name);
  if (role == "user") {
    if (channel_origin) return fmt::format("远程消息 {}", *channel_origin);
    return "用户输入";
  }
  return std::string(role);
}

std::string expand_secret_references(std::string_view text) {
  return expand(text, Expansion::Value).command;
}

std::string secret_variable_name(std::string_view id) { return "ZELT_SECRET_" + ascii_upper(id); }

ShellSecretCommand secret_references_to_env(std::string_view command) {
  return expand(command, Expansion::ShellVariable);
}

}  // namespace zelt::secret_guard
