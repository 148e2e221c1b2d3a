// Trust in a manifest: an Ed25519 signature by the release-signing key over the SHA-256 of a
// canonical text of the manifest's update-relevant fields, and the check that a manifest is meant
// for this platform. Stateless; the environment is read anew on every call; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/core/update/update_manifest.hpp"

namespace zelt::core {

// The canonical text: "v1", version, channel, mandatory, the present optional fields, the full
// package and the incremental entries (sorted by their untrimmed from, to and url texts), one
// line each ending in a line feed. `release_notes`, `signature` and unknown keys are not in it.
std::string canonical_manifest_text(const UpdateManifest& manifest);

// The 32-byte SHA-256 of the canonical text.
std::string canonical_manifest_digest(const UpdateManifest& manifest);

// Verifies `manifest`'s signature over its canonical digest with the release key (the build's,
// or PELORA_UPDATE_PUBLIC_KEY when set and not blank; a WARN is logged when the override is
// used). PELORA_UPDATE_ALLOW_UNSIGNED ("1", "true", "TRUE" or "yes", exactly) skips the check,
// but only for a manifest fetched from a local host (`manifest_url`); elsewhere it is ignored
// with a WARN. Every failure is a `Manifest` error with the check's message.
UpdateResult<void> verify_manifest_signature(const UpdateManifest& manifest, std::string_view manifest_url);

// True when `manifest_value` is absent or blank, or equals `client_value` (trimmed, ASCII case
// ignored).
bool platform_field_matches(const std::optional<std::string>& manifest_value, std::string_view client_value);

// Success when both the platform and the arch of `manifest` match the client's; otherwise
// "清单平台不匹配：清单 platform={} arch={}，客户端 platform={} arch={}" ("-" for an absent value).
Result<void> check_manifest_platform(const UpdateManifest& manifest, std::string_view client_platform,
                                     std::string_view client_arch);

}  // namespace zelt::core
