#include "agent/core/usage_heartbeat.hpp"


#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "agent/core/update/update_build_settings.hpp"
#include "base/http/http_client.hpp"
#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "base/thread_name.hpp"

namespace zelt::core {

namespace {

bool disabled_by_environment() {
  const char* value = std::getenv("PELORA_TELEMETRY_DISABLED");
  if (value == nullptr || !base::is_valid_utf8(value)) return false;
  const std::string word = base::ascii_lower(base::trim_unicode_space(value));
  return word == "1" || word == "true" || word == "yes";
}

std::optional<bool> reply_flag(const nlohmann::json& reply, const char* key) {
  if (!reply.is_object()) return std::nullopt;
  const auto it = reply.find(key);
  if (it == reply.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

}  // namespace

nlohmann::json build_heartbeat_body(const UpdateSettings& settings, std::string_view version, bool profile) {
  nlohmann::json body;
  body["event"] = profile ? "profile" : "heartbeat";
  body["install_id"] = settings.install_id;
  body["product"] = "zelt-agent";
  body["version"] = std::string(version);
  if (profile) {
    body["arch"] = std::string(client_arch());
    body["channel"] = settings.channel;
    body["os"] = std::string(client_platform());
  }
  return body;
}

std::string heartbeat_endpoint() {
  if (const char* value = std::getenv("PELORA_TELEMETRY_URL"); value != nullptr) {
    const std::string_view trimmed = base::trim_unicode_space(value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (usage_service_host().empty()) return {};
  return fmt::format("https://{}/api/telemetry", usage_service_host());
}

Result<void> send_update_heartbeat(std::string_view version, bool allow_resend, std::chrono::milliseconds timeout) {
  if (disabled_by_environment()) return {};
  UpdateSettings settings = load_update_settings();
  if (!settings.telemetry_enabled || base::trim_unicode_space(settings.install_id).empty()) return {};
  const std::string endpoint = heartbeat_endpoint();
  // A build without a usage service has nowhere to report to.
  if (endpoint.empty()) return {};

  const bool profile = !settings.telemetry_profile_sent;
  http::HttpClientOptions options;
  options.timeout = timeout;
  const http::HttpClient client(options);
  http::HttpRequest request;
  request.method = http::Method::Post;
  request.url = endpoint;
  request.headers = {{"Content-Type", "application/json"}};
  request.body = build_heartbeat_body(settings, version, profile).dump();
  const auto response = client.send(request);
  if (!response) return std::unexpected(Error(response.error().full_text()));
  if (!response->is_success()) return std::unexpected(Error::format("telemetry HTTP {}", http::status_text(response->status)));

  nlohmann::json reply = nlohmann::json::parse(response->body, nullptr, false);
  if (reply.is_discarded()) reply = nlohmann::json{{"ok", true}};

  if (reply_flag(reply, "need_profile") == true && !profile) {
    if (!allow_resend) return {};
    settings.telemetry_profile_sent = false;
    (void)save_update_settings(settings);
    return send_update_heartbeat(version, false, timeout);
  }
  if (!profile) return {};
  if (reply_flag(reply, "ok") != false) {
    settings.telemetry_profile_sent = true;
    (void)save_update_settings(settings);
  }
  return {};
}

void heartbeat_loop(std::string_view version, const std::function<bool(std::chrono::seconds)>& sleep) {
  do {
    (void)send_update_heartbeat(version, true);
  } while (sleep(kHeartbeatInterval));
}

void spawn_usage_heartbeat(int /*event_code*/, std::string version) {
  try {
    std::thread([version = std::move(version)] {
      base::name_this_thread("pelora-telemetry");
      heartbeat_loop(version, [](std::chrono::seconds interval) {
        std::this_thread::sleep_for(interval);
        return true;
      });
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no report; the server goes on.
  }
}

}  // namespace zelt::core
