#include "agent/core/update/manifest_fetch.hpp"

#include "agent/core/update/manifest_signature.hpp"
#include "agent/core/update/update_build_settings.hpp"
#include "base/http/http_client.hpp"
#include "base/http/url_parts.hpp"

namespace zelt::core {

UpdateResult<UpdateClient> new_update_client(std::string manifest_url) {
  http::HttpClientOptions options;
  options.timeout = kManifestRequestTimeout;
  return UpdateClient{std::move(manifest_url), std::make_shared<const http::HttpClient>(options)};
}

UpdateResult<UpdateManifest> fetch_update_manifest(const UpdateClient& client, std::string_view current_version,
                                                   std::string_view channel) {
  if (client.manifest_url.empty()) return std::unexpected(UpdateError::not_configured());
  const auto url = http::append_query_pairs(client.manifest_url, {{"current", std::string(current_version)},
                                                                  {"channel", std::string(channel)},
                                                                  {"platform", std::string(client_platform())}});
  if (!url) return std::unexpected(UpdateError::network(url.error().message));

  http::HttpRequest request;
  request.url = *url;
  const auto response = client.http->send(request);
  if (!response) return std::unexpected(UpdateError::network(response.error().full_text()));
  if (!response->is_success()) return std::unexpected(UpdateError::http(static_cast<std::uint16_t>(response->status)));

  auto manifest = parse_update_manifest(response->body);
  if (!manifest) return std::unexpected(UpdateError::manifest(manifest.error().message));
  ZELT_TRY(verify_manifest_signature(*manifest, client.manifest_url));
  return *std::move(manifest);
}

}  // namespace zelt::core
