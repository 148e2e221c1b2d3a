#include "agent/core/update/manifest_signature.hpp"

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "agent/core/update/update_address.hpp"
#include "agent/core/update/update_build_settings.hpp"
#include "ai/secret_guard/binary_text.hpp"
#include "base/hash.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::core {

namespace {

constexpr std::string_view kManifestSignatureLog = "update";

std::string trimmed_lower(std::string_view text) { return base::ascii_lower(base::trim_unicode_space(text)); }

bool present_and_not_blank(const std::optional<std::string>& value) {
  return value && !base::trim_unicode_space(*value).empty();
}

void line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += value;
  out.push_back('\n');
}

UpdateError manifest_error(std::string message) { return UpdateError::manifest(std::move(message)); }

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

bool unsigned_switch_on() {
  const auto value = environment("PELORA_UPDATE_ALLOW_UNSIGNED");
  return value && (*value == "1" || *value == "true" || *value == "TRUE" || *value == "yes");
}

}  // namespace

std::string canonical_manifest_text(const UpdateManifest& m) {
  std::string out = "v1\n";
  line(out, "version=", base::trim_unicode_space(m.version));
  line(out, "channel=", base::trim_unicode_space(m.channel));
  line(out, "mandatory=", m.mandatory ? "1" : "0");
  if (m.sequence) line(out, "sequence=", fmt::format("{}", *m.sequence));
  if (present_and_not_blank(m.min_version)) line(out, "min_version=", base::trim_unicode_space(*m.min_version));
  if (m.rollout) line(out, "rollout=", fmt::format("{}", *m.rollout));
  if (present_and_not_blank(m.platform)) line(out, "platform=", trimmed_lower(*m.platform));
  if (present_and_not_blank(m.arch)) line(out, "arch=", trimmed_lower(*m.arch));
  if (m.full) {
    line(out, "full.url=", base::trim_unicode_space(m.full->url));
    line(out, "full.sha256=", trimmed_lower(m.full->sha256));
    line(out, "full.size=", fmt::format("{}", m.full->size));
  }
  std::vector<const IncrementalPatch*> patches;
  for (const auto& p : m.incremental) patches.push_back(&p);
  std::stable_sort(patches.begin(), patches.end(), [](const IncrementalPatch* a, const IncrementalPatch* b) {
    return std::tie(a->from_version, a->to_version, a->url) < std::tie(b->from_version, b->to_version, b->url);
  });
  for (const IncrementalPatch* p : patches) {
    line(out, "inc.from=", base::trim_unicode_space(p->from_version));
    line(out, "inc.to=", base::trim_unicode_space(p->to_version));
    line(out, "inc.url=", base::trim_unicode_space(p->url));
    line(out, "inc.sha256=", trimmed_lower(p->sha256));
    line(out, "inc.size=", fmt::format("{}", p->size));
  }
  return out;
}

std::string canonical_manifest_digest(const UpdateManifest& manifest) {
  return base::sha256_digest(canonical_manifest_text(manifest));
}

UpdateResult<void> verify_manifest_signature(const UpdateManifest& manifest, std::string_view manifest_url) {
  if (unsigned_switch_on()) {
    if (is_local_update_address(manifest_url)) {
      log::warn(kManifestSignatureLog, "PELORA_UPDATE_ALLOW_UNSIGNED is set: the manifest signature is not checked");
      return {};
    }
    ZELT_LOG_WARN(kManifestSignatureLog, "PELORA_UPDATE_ALLOW_UNSIGNED ignored: the manifest address {} is not on this machine",
                  manifest_url);
  }

  if (!present_and_not_blank(manifest.signature))
    return std::unexpected(manifest_error(
        "清单缺少 Ed25519 signature（SEC-06）；发布侧须签名，或仅开发环境设 PELORA_UPDATE_ALLOW_UNSIGNED=1"));
  std::string_view signature_hex = base::trim_unicode_space(*manifest.signature);
  if (signature_hex.size() >= 8 && signature_hex.starts_with("ed25519:")) signature_hex.remove_prefix(8);
  const auto signature = secret_guard::hex_decode(signature_hex);
  if (!signature) return std::unexpected(manifest_error("清单 signature hex 无效: " + signature.error().message));
  if (signature->size() != 64) return std::unexpected(manifest_error("清单 signature 必须是 64 字节 Ed25519 签名"));

  std::string key_text(release_public_key_hex());
  if (const auto override_key = environment("PELORA_UPDATE_PUBLIC_KEY");
      override_key && base::is_valid_utf8(*override_key) && !base::trim_unicode_space(*override_key).empty()) {
    log::warn(kManifestSignatureLog, "PELORA_UPDATE_PUBLIC_KEY is set: manifests are verified with that key instead of the release key");
    key_text = *override_key;
  }
  const auto key = secret_guard::hex_decode(base::trim_unicode_space(key_text));
  if (!key) return std::unexpected(manifest_error("更新公钥 hex 无效: " + key.error().message));
  if (key->size() != 32) return std::unexpected(manifest_error("更新公钥必须是 32 字节"));

  const auto verified = base::ed25519_verify(*key, *signature, canonical_manifest_digest(manifest));
  if (!verified) return std::unexpected(manifest_error("更新公钥无效: " + verified.error().message));
  if (!*verified) return std::unexpected(manifest_error("清单 Ed25519 签名校验失败（SEC-06）"));
  return {};
}

bool platform_field_matches(const std::optional<std::string>& manifest_value, std::string_view client_value) {
  if (!present_and_not_blank(manifest_value)) return true;
  return base::ascii_iequals(base::trim_unicode_space(*manifest_value), client_value);
}

Result<void> check_manifest_platform(const UpdateManifest& manifest, std::string_view client_platform,
                                     std::string_view client_arch) {
  if (platform_field_matches(manifest.platform, client_platform) && platform_field_matches(manifest.arch, client_arch))
    return {};
  return std::unexpected(Error::format("清单平台不匹配：清单 platform={} arch={}，客户端 platform={} arch={}",
                                       manifest.platform.value_or("-"), manifest.arch.value_or("-"), client_platform,
                                       client_arch));
}

}  // namespace zelt::core
