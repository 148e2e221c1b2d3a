// The request of the update manifest: the configured address with the current version, the
// channel and the platform as query pairs, parsed and verified before it is handed back.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "agent/core/update/update_manifest.hpp"

namespace zelt::http {
class HttpClient;
}

namespace zelt::core {

// The manifest address, kept exactly as configured, and a client whose every request is bounded
// by `kManifestRequestTimeout`.
struct UpdateClient {
  std::string manifest_url;
  std::shared_ptr<const http::HttpClient> http;
};

inline constexpr std::chrono::seconds kManifestRequestTimeout{20};

UpdateResult<UpdateClient> new_update_client(std::string manifest_url);

// GETs the manifest ("current", "channel" and "platform" appended to the address's query), reads
// it and verifies its signature. An empty address is `NotConfigured` without any network access;
// an unparsable one, a transport failure or an unreadable body `Network`; a status outside
// 200-299 `Http`; a body that is no manifest, or a failed signature check, `Manifest`. Nothing is
// retried or logged. Blocks the calling thread (the update worker's).
UpdateResult<UpdateManifest> fetch_update_manifest(const UpdateClient& client, std::string_view current_version,
                                                   std::string_view channel);

}  // namespace zelt::core
