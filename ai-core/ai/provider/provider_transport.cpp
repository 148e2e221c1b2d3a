#include "ai/provider/provider_transport.hpp"

#include <thread>

namespace zelt::provider {

std::shared_ptr<const http::HttpClient> build_provider_http_client() {
  // Never destroyed: a detached stream worker may still hold the client while the process exits.
  static const auto* client = new std::shared_ptr<const http::HttpClient>([] {
    http::HttpClientOptions options;
    options.timeout = std::chrono::seconds(600);
    options.max_idle_per_host = 4;
    options.connect_timeout = std::chrono::milliseconds(0);  // the library's own, like the rest
    return std::make_shared<const http::HttpClient>(options);
  }());
  return *client;
}

const http::HttpClient& ProviderTransport::http() const {
  if (client) return *client;
  static const auto shared = build_provider_http_client();
  return *shared;
}

void ProviderTransport::pause(std::chrono::milliseconds delay) const {
  if (wait)
    wait(delay);
  else
    std::this_thread::sleep_for(delay);
}

const ProviderTransport& default_provider_transport() {
  static const ProviderTransport transport;
  return transport;
}

}  // namespace zelt::provider
