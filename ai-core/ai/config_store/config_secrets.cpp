#include "ai/config_store/config_secrets.hpp"

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "ai/config/config_secret_fields.hpp"
#include "ai/config/secret_field_paths.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "log/log.hpp"

namespace zelt::config_store {

namespace {

using config::SecretField;
using config::SecretHandling;
using config::SecretSlot;

constexpr std::string_view kCryptoTarget = "ai.crypto";

std::string element_id(const SecretSlot& slot) {
  if (slot.element == nullptr || !slot.element->is_object()) return {};
  auto it = slot.element->find("id");
  return it != slot.element->end() && it->is_string() ? it->get<std::string>() : std::string();
}

// How a field is named in the decryption warnings, and whether its failures count and whether its
// encryption errors carry the name.
struct FieldNaming {
  std::string name;
  bool counted = true;
  bool named_on_encrypt = true;
};

FieldNaming naming(std::string_view path, const SecretSlot& slot) {
  if (path == "api_key") return {"api_key", false, false};
  if (path.starts_with("api_profiles[]")) return {element_id(slot), true, false};
  if (path.starts_with("api_providers[]")) return {"provider:" + element_id(slot), true, false};
  if (path.starts_with("web_search.")) return {std::string(path.substr(11)), true, false};
  if (path.starts_with("media_apis.")) {
    const std::string_view kind = path.substr(11, path.find('.', 11) - 11);
    return {fmt::format("media_{}/{}", kind, element_id(slot)), true, false};
  }
  for (const SecretErrorLabel& entry : kSecretErrorLabels)
    if (entry.path == path) return {std::string(entry.label), true, true};
  return {std::string(path), true, true};
}

// The `*_encryption` switch of a mail password: "smtp_pass" → "smtp_encryption".
std::string encryption_switch(std::string_view path) {
  return std::string(path.substr(0, path.size() - 5)) + "_encryption";
}

std::string_view apart_label(std::string_view path) {
  if (path == "smtp_pass") return "SMTP 密码";
  if (path == "imap_pass") return "IMAP 密码";
  return "sudo 密码";
}

nlohmann::json to_value(const config::AiConfig& config) { return config::ai_config_to_json(config); }

// Reads the changed JSON form back. The form came from the record and only strings changed, so
// this fails only for a record that does not survive its own JSON form (a temperature that is not
// a number, say); the record is then left as it was.
Result<void> read_back(config::AiConfig& config, const nlohmann::json& value) {
  Result<config::AiConfig> back = config::ai_config_from_value(value);
  if (!back) return std::unexpected(Error::format("配置无法经 JSON 形式读回: {}", back.error().message));
  config = std::move(*back);
  return {};
}

}  // namespace

std::string label_secret_error(std::string_view label, std::string_view error) {
  return fmt::format("[{}] {}", label, error);
}

std::size_t decrypt_config_secrets(config::AiConfig& config) {
  nlohmann::json value = to_value(config);
  std::size_t failures = 0;
  bool changed = false;
  for (const SecretField& field : config::kConfigSecretFields) {
    config::for_each_secret_slot(value, field.path, [&](SecretSlot& slot) {
      const std::string stored = slot.value.get<std::string>();
      if (!secret_guard::is_encrypted_value(stored)) return;
      if (field.handling == SecretHandling::MailPassword && stored.size() <= 10) return;
      Result<std::string> plain = secret_guard::decrypt_with_fallback_key(stored);
      if (plain) {
        slot.value = std::move(*plain);
        changed = true;
        if (field.handling == SecretHandling::MailPassword) value[encryption_switch(field.path)] = "Aes256";
        return;
      }
      if (field.handling != SecretHandling::Encrypted) {
        log::warn(kCryptoTarget, fmt::format("{}解密失败: {}", apart_label(field.path), plain.error().message));
        return;
      }
      const FieldNaming name = naming(field.path, slot);
      if (!name.counted) return;
      ++failures;
      log::warn(kCryptoTarget, fmt::format("[{}] 解密失败: {}", name.name, plain.error().message));
    });
  }
  if (changed) {
    if (auto back = read_back(config, value); !back) log::error("ai.config", back.error().message);
  }
  secret_guard::register_known_secret(config.agent_zelt.admin_token);
  secret_guard::register_known_secret(config.remote.api_token);
  return failures;
}

Result<void> encrypt_config_secrets(config::AiConfig& config) {
  nlohmann::json value = to_value(config);
  std::optional<Error> failure;
  for (const SecretField& field : config::kConfigSecretFields) {
    config::for_each_secret_slot(value, field.path, [&](SecretSlot& slot) {
      if (failure) return;
      const std::string plain = slot.value.get<std::string>();
      if (plain.empty() || secret_guard::is_encrypted_value(plain)) return;
      Result<std::string> sealed = secret_guard::encrypt_secret(plain);
      if (!sealed) {
        const FieldNaming name = naming(field.path, slot);
        failure = name.named_on_encrypt ? Error(label_secret_error(name.name, sealed.error().message))
                                        : sealed.error();
        return;
      }
      slot.value = std::move(*sealed);
      if (field.handling == SecretHandling::MailPassword) value[encryption_switch(field.path)] = "Aes256";
    });
    if (failure) break;
  }
  if (failure) {
    log::error(kCryptoTarget, failure->message);
    return std::unexpected(std::move(*failure));
  }
  // A record whose encrypted form does not read back must not be written with its clear secrets.
  if (auto back = read_back(config, value); !back) {
    log::error(kCryptoTarget, back.error().message);
    return back;
  }
  return {};
}

}  // namespace zelt::config_store
