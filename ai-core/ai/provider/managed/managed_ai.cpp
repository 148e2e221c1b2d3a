#include "ai/provider/managed/managed_ai.hpp"

#include <fmt/format.h>

#include <sys/random.h>
#include <sys/utsname.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "ai/provider/failover/provider_failure.hpp"
#include "ai/provider/provider_log.hpp"
#include "ai/provider/routing/model_router.hpp"
#include "base/atomic_write.hpp"
#include "base/http/http_client.hpp"
#include "base/paths.hpp"
#include "base/record/json_values.hpp"
#include "base/record/state_file.hpp"
#include "base/time.hpp"
#include "base/utf8.hpp"
#include "base/http/http_message.hpp"
#include "base/thread_name.hpp"

namespace zelt::provider {
namespace {

using config::AiConfig;

constexpr std::string_view kIsolatedDataDirError =
    "隔离数据目录（ZELT_DATA_DIR）：已跳过托管额度注册；联调请设 ZELT_ALLOW_MANAGED_AI=1";

// "{status} {reason}", the status alone when it has no standard phrase.
std::string status_text(int status) {
  const auto phrase = http::reason_phrase(status);
  return phrase ? fmt::format("{} {}", status, *phrase) : std::to_string(status);
}

std::string operating_system_name() {
  struct utsname u {};
  if (::uname(&u) != 0) return "unknown";
  std::string name = u.sysname;
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

http::HttpClient make_client(const ManagedAiOptions& options) {
  http::HttpClientOptions o;
  o.timeout = options.timeout;
  o.connect_timeout = options.timeout;
  o.proxy = options.proxy;
  return http::HttpClient(o);
}

http::HttpRequest json_request(http::Method method, std::string url, std::optional<std::string_view> token,
                               const nlohmann::json* body) {
  http::HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  if (token) r.headers.push_back({"Authorization", fmt::format("Bearer {}", *token)});
  if (body) {
    r.headers.push_back({"Content-Type", "application/json"});
    r.body = body->dump();
  }
  return r;
}

// The config's provider step: a profile with a provider takes the provider's address and key
// where its own are blank.
void apply_provider_entries(AiConfig& config) {
  for (auto& profile : config.api_profiles) {
    if (!profile.provider_id) continue;
    const auto it = std::find_if(config.api_providers.begin(), config.api_providers.end(),
                                 [&](const config::ApiProvider& p) { return p.id == *profile.provider_id; });
    if (it == config.api_providers.end()) continue;
    if (base::trim_unicode_space(profile.base_url).empty()) profile.base_url = it->base_url;
    if (base::trim_unicode_space(profile.api_key).empty()) profile.api_key = it->api_key;
  }
}

std::optional<std::string> nonblank(const std::optional<std::string>& value) {
  if (!value || base::trim_unicode_space(*value).empty()) return std::nullopt;
  return value;
}

std::atomic<bool> g_worker_started{false};

// The reply as JSON, or the parser's description of what is wrong with it.
std::expected<nlohmann::json, std::string> parse_reply(const std::string& body) {
  try {
    return nlohmann::json::parse(body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

bool is_valid_managed_token(std::string_view token) {
  return token.size() >= kManagedTokenPrefix.size() && token.starts_with(kManagedTokenPrefix);
}

bool managed_ai_disabled() { return std::getenv("ZELT_DISABLE_MANAGED_AI") != nullptr; }

bool managed_registration_allowed() {
  if (std::getenv("ZELT_ALLOW_MANAGED_AI") != nullptr) return true;
  return !base::data_dir_overridden();
}

std::string new_terminal_id() {
  unsigned char bytes[16];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  std::string out;
  for (unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

void install_managed_profile(AiConfig& config, std::string_view token, std::string_view model,
                             std::string_view base_url) {
  if (!config.initialized) {
    config.enabled = true;
    config.initialized = true;
  }
  std::erase_if(config.api_providers, [](const config::ApiProvider& p) { return p.id == kManagedProfileId; });
  config::ApiProvider provider;
  provider.id = kManagedProfileId;
  provider.name = kManagedProfileName;
  provider.base_url = base_url;
  provider.api_key = token;
  config.api_providers.push_back(std::move(provider));

  std::erase_if(config.api_profiles, [](const config::ApiProfile& p) { return p.id == kManagedProfileId; });
  config::ApiProfile profile = config::new_api_profile(kManagedProfileId, kManagedProfileName);
  profile.provider_id = std::string(kManagedProfileId);
  profile.model = model;
  profile.enabled = true;
  profile.priority = 0;
  config.api_profiles.push_back(std::move(profile));

  apply_provider_entries(config);
  const bool other_usable = std::any_of(config.api_profiles.begin(), config.api_profiles.end(),
                                        [](const auto& p) { return p.id != kManagedProfileId && is_route_usable(p); });
  if (!other_usable) config.active_api_id = kManagedProfileId;
}

void remove_managed_profile(AiConfig& config) {
  std::erase_if(config.api_profiles, [](const config::ApiProfile& p) { return p.id == kManagedProfileId; });
  std::erase_if(config.api_providers, [](const config::ApiProvider& p) { return p.id == kManagedProfileId; });
  if (config.active_api_id == kManagedProfileId) {
    const auto it = std::find_if(config.api_profiles.begin(), config.api_profiles.end(),
                                 [](const config::ApiProfile& p) { return is_route_usable(p); });
    config.active_api_id = it == config.api_profiles.end() ? std::string() : it->id;
  }
  if (config.api_profiles.empty()) {
    config.api_profiles.push_back(config::new_api_profile(config::kPrimaryProfileId, config::kPrimaryProfileName));
    config.active_api_id = config::kPrimaryProfileId;
  }
}

std::optional<std::string> managed_provider_key(const AiConfig& config) {
  const auto it = std::find_if(config.api_providers.begin(), config.api_providers.end(),
                               [](const config::ApiProvider& p) { return p.id == kManagedProfileId; });
  if (it == config.api_providers.end()) return std::nullopt;
  return base::trimmed_unless_blank(it->api_key);
}

namespace {

bool is_managed_entry(const nlohmann::json& e) {
  if (!e.is_object()) return false;
  const auto id = e.find("id");
  return id != e.end() && id->is_string() && id->get_ref<const std::string&>() == kManagedProfileId;
}

}  // namespace

void drop_managed_profile_entries(nlohmann::json& entries) {
  if (!entries.is_array()) return;
  entries.erase(std::remove_if(entries.begin(), entries.end(), is_managed_entry), entries.end());
}

void strip_managed_profile_json(nlohmann::json& config) {
  bool found = false;
  nlohmann::json model = nullptr;
  if (config.is_object() && config.contains("api_profiles") && config["api_profiles"].is_array()) {
    auto& profiles = config["api_profiles"];
    for (const auto& p : profiles) {
      if (!is_managed_entry(p)) continue;
      if (!found && p.contains("model") && p["model"].is_string()) model = p["model"];
      found = true;
    }
    drop_managed_profile_entries(profiles);
  }
  if (config.is_object() && config.contains("api_providers") && config["api_providers"].is_array())
    drop_managed_profile_entries(config["api_providers"]);
  bool active = false;
  if (config.is_object() && config.contains("active_api_id") && config["active_api_id"] == kManagedProfileId) {
    config["active_api_id"] = "";
    active = true;
  }
  if (config.is_object()) config["managed_ai"] = {{"active", active}, {"enabled", found}, {"model", model}};
}

ManagedAiOptions default_managed_ai_options() {
  ManagedAiOptions o;
  const char* url = std::getenv(kManagedAiBaseUrlEnv);
  o.base_url = url && !base::is_unicode_blank(url) ? base::trimmed_unicode_space(url)
                                                     : std::string(kDefaultManagedAiBaseUrl);
  while (o.base_url.ends_with('/')) o.base_url.pop_back();
  o.state_path = base::data_dir() / "ai" / "managed_ai.json";
  o.now = [] { return base::unix_now_secs(); };
  o.new_terminal_id = [] { return new_terminal_id(); };
  o.os = operating_system_name();
  return o;
}

ManagedAi::ManagedAi(ManagedAiOptions options) : options_(std::move(options)) {
  if (!options_.now) options_.now = [] { return base::unix_now_secs(); };
  if (!options_.new_terminal_id) options_.new_terminal_id = [] { return new_terminal_id(); };
  while (options_.base_url.ends_with('/')) options_.base_url.pop_back();
}

ManagedState ManagedAi::load_managed_state() const {
  std::string error;
  auto read = record::read_state_text<ManagedState>(options_.state_path, [&](std::string_view text) {
    auto state = record::from_text<ManagedState>(text);
    if (!state) error = state.error().message;
    return state;
  });
  if (read.load == record::StateLoad::Unreadable) {
    // The file may hold the user's opt-out: fail closed until it is written again.
    provider_warn(kLogManaged, fmt::format("托管状态文件解析失败（按关闭处理）: {}",
                                           error.empty() ? "unreadable or not JSON" : error));
    ManagedState off;
    off.enabled = false;
    return off;
  }
  return std::move(read.value);
}

void ManagedAi::save_managed_state(const ManagedState& state) const {
  // An empty text is written as null: the file holds a value or none, never "".
  ManagedState stored = state;
  for (auto* text : {&stored.terminal_id, &stored.token, &stored.model, &stored.language, &stored.last_error})
    if (*text && (*text)->empty()) text->reset();
  const auto written = base::atomic_write_owner_only(options_.state_path, record::to_text_pretty(stored));
  if (!written) provider_warn(kLogManaged, fmt::format("写入托管状态失败: {}", written.error().message));
}

bool ManagedAi::managed_enabled() const { return load_managed_state().enabled; }

std::optional<std::string> ManagedAi::managed_token() const {
  auto state = load_managed_state();
  if (state.token && is_valid_managed_token(*state.token)) return state.token;
  return std::nullopt;
}

std::optional<std::string> ManagedAi::managed_terminal_id() const { return nonblank(load_managed_state().terminal_id); }

std::optional<std::pair<std::string, std::string>> ManagedAi::managed_credentials() const {
  const auto state = load_managed_state();
  if (!state.enabled || !nonblank(state.terminal_id) || !state.token || !is_valid_managed_token(*state.token))
    return std::nullopt;
  return std::make_pair(*state.terminal_id, *state.token);
}

std::optional<std::string> ManagedAi::managed_language() const {
  auto language = load_managed_state().language;
  if (language == "zh" || language == "en") return language;
  return std::nullopt;
}

ManagedProfileResult ManagedAi::set_managed_enabled(AiConfig& config, bool enabled) const {
  ManagedState state = load_managed_state();
  state.enabled = enabled;
  save_managed_state(state);
  if (enabled) return ensure_managed_ai_profile(config, true);
  remove_managed_profile(config);
  return ManagedProfileStatus::Removed;
}

std::expected<ManagedRegistration, std::string> ManagedAi::register_with_retry(std::string& terminal_id) const {
  auto registration = register_managed_terminal(terminal_id);
  if (!registration && registration.error().find("409") != std::string::npos) {
    terminal_id = options_.new_terminal_id();
    registration = register_managed_terminal(terminal_id);
  }
  return registration;
}

ManagedProfileResult ManagedAi::ensure_managed_ai_profile(AiConfig& config, bool registration_allowed) const {
  if (managed_ai_disabled()) {
    remove_managed_profile(config);
    return ManagedProfileStatus::Removed;
  }
  ManagedState state = load_managed_state();
  if (!state.enabled || (!config.enabled && config.initialized)) {
    remove_managed_profile(config);
    return ManagedProfileStatus::Removed;
  }

  std::optional<std::string> token;
  if (state.token && is_valid_managed_token(*state.token)) {
    token = state.token;
  } else if (auto key = managed_provider_key(config)) {
    token = key;
    if (state.token != key) {
      state.token = key;
      save_managed_state(state);
    }
  }
  if (token) {
    install_managed_profile(config, *token, state.model.value_or("auto"), options_.base_url);
    return ManagedProfileStatus::Ready;
  }
  if (!registration_allowed) return ManagedProfileStatus::Unregistered;

  // The stored attempt time is signed; a clock beyond its range counts as its largest value.
  const std::int64_t now = static_cast<std::int64_t>(
      std::min<std::uint64_t>(options_.now(), std::numeric_limits<std::int64_t>::max()));
  if (state.last_error && state.last_attempt_at > 0 &&
      (now > state.last_attempt_at ? now - state.last_attempt_at : 0) < 3600)
    return std::unexpected(*state.last_error);
  if (!managed_registration_allowed()) return std::unexpected(std::string(kIsolatedDataDirError));

  state.last_attempt_at = now;
  std::string terminal_id = nonblank(state.terminal_id).value_or(options_.new_terminal_id());
  auto registration = register_with_retry(terminal_id);
  if (!registration) {
    state.last_error = registration.error();
    save_managed_state(state);
    provider_warn(kLogManaged, fmt::format("托管额度暂不可用（将回退到用户自备 API）: {}", registration.error()));
    return std::unexpected(registration.error());
  }
  state.terminal_id = terminal_id;
  state.token = registration->token;
  state.model = registration->model;
  state.last_error.reset();
  save_managed_state(state);
  install_managed_profile(config, registration->token, registration->model, options_.base_url);
  provider_info(kLogManaged,
                fmt::format("托管额度已就绪 terminal={} model={}", terminal_id.substr(0, 8), registration->model));
  return ManagedProfileStatus::Ready;
}

std::expected<std::pair<std::string, std::string>, std::string> ManagedAi::ensure_managed_terminal() const {
  if (managed_ai_disabled()) return std::unexpected(std::string("托管额度已被 ZELT_DISABLE_MANAGED_AI 关闭"));
  ManagedState state = load_managed_state();
  if (!state.enabled) return std::unexpected(std::string("托管额度已关闭"));
  if (nonblank(state.terminal_id) && state.token && is_valid_managed_token(*state.token))
    return std::make_pair(*state.terminal_id, *state.token);
  if (!managed_registration_allowed()) return std::unexpected(std::string(kIsolatedDataDirError));
  std::string terminal_id = nonblank(state.terminal_id).value_or(options_.new_terminal_id());
  auto registration = register_with_retry(terminal_id);
  if (!registration) {
    state.last_error = registration.error();
    save_managed_state(state);
    return std::unexpected(registration.error());
  }
  state.terminal_id = terminal_id;
  state.token = registration->token;
  state.model = registration->model;
  state.last_error.reset();
  save_managed_state(state);
  return std::make_pair(terminal_id, registration->token);
}

std::expected<ManagedRegistration, std::string> ManagedAi::register_managed_terminal(
    std::string_view terminal_id) const {
  const http::HttpClient client = make_client(options_);
  const nlohmann::json body = {{"arch", options_.arch}, {"os", options_.os}, {"terminal_id", terminal_id}};
  const auto response =
      client.send(json_request(http::Method::Post, options_.base_url + "/terminals/anonymous", std::nullopt, &body));
  if (!response) return std::unexpected(fmt::format("注册托管终端失败: {}", format_transport_error(response.error())));
  if (!response->is_success())
    return std::unexpected(fmt::format("注册托管终端失败: HTTP {} {}", status_text(response->status), response->body));
  const auto parsed = parse_reply(response->body);
  if (!parsed) return std::unexpected(fmt::format("解析托管终端响应失败: {}", parsed.error()));
  const nlohmann::json& reply = *parsed;
  std::string token;
  if (reply.is_object() && reply.contains("token") && reply["token"].is_string())
    token = base::trimmed_unicode_space(reply["token"].get_ref<const std::string&>());
  if (!is_valid_managed_token(token))
    return std::unexpected(fmt::format("托管终端响应缺少 {} 令牌", kManagedTokenPrefix));

  // The model: "auto" when the service offers it, else its first model. Never fails.
  std::string model = "auto";
  const auto models = client.send(json_request(http::Method::Get, options_.base_url + "/models", token, nullptr));
  if (models && models->is_success()) {
    const auto list = nlohmann::json::parse(models->body, nullptr, false);
    if (list.is_object() && list.contains("data")) {
      const auto ids = record::collect_json_strings_by_key(list["data"], "id");
      if (!ids.empty() && std::find(ids.begin(), ids.end(), "auto") == ids.end()) model = std::string(ids.front());
    }
  }
  return ManagedRegistration{token, model};
}

std::expected<std::vector<ManagedModel>, std::string> ManagedAi::fetch_managed_models() const {
  const auto token = managed_token();
  if (!token) return std::unexpected(fmt::format("请先启用托管额度（尚无 {} 令牌）", kManagedTokenPrefix));
  const http::HttpClient client = make_client(options_);
  const auto response = client.send(json_request(http::Method::Get, options_.base_url + "/models", token, nullptr));
  if (!response) return std::unexpected(fmt::format("模型列表请求失败: {}", format_transport_error(response.error())));
  if (!response->is_success())
    return std::unexpected(fmt::format("模型列表请求失败: HTTP {}", status_text(response->status)));
  const auto parsed = parse_reply(response->body);
  if (!parsed) return std::unexpected(fmt::format("解析模型列表失败: {}", parsed.error()));
  const nlohmann::json& reply = *parsed;

  std::vector<ManagedModel> models{{"auto", "", std::nullopt}};
  std::set<std::string> seen;
  if (reply.is_object() && reply.contains("data") && reply["data"].is_array()) {
    for (const auto& e : reply["data"]) {
      if (!e.is_object() || !e.contains("id") || !e["id"].is_string()) continue;
      const std::string id = base::trimmed_unicode_space(e["id"].get_ref<const std::string&>());
      if (id.empty() || id == "auto" || !seen.insert(id).second) continue;
      std::string name;
      if (e.contains("name") && e["name"].is_string())
        name = base::trimmed_unicode_space(e["name"].get_ref<const std::string&>());
      std::optional<std::int64_t> points;
      if (e.contains("x_zelt_points_per_1m")) {
        const auto& p = e["x_zelt_points_per_1m"];
        if (p.is_number_unsigned() &&
            p.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          points = static_cast<std::int64_t>(p.get<std::uint64_t>());
        else if (p.is_number_integer() && !p.is_number_unsigned() && p.get<std::int64_t>() >= 0)
          points = p.get<std::int64_t>();
      }
      models.push_back({id, name.empty() ? id : name, points});
    }
  }

  ManagedState state = load_managed_state();
  bool changed = false;
  for (const auto& m : models) {
    if (!m.points_per_1m) continue;
    const std::int64_t value = *m.points_per_1m;
    auto [it, added] = state.model_points.try_emplace(m.id, value);
    if (added || it->second != value) {
      it->second = value;
      changed = true;
    }
  }
  if (changed) save_managed_state(state);
  return models;
}

std::expected<void, std::string> ManagedAi::set_managed_model(AiConfig& config, std::string_view model) const {
  const std::string chosen = base::trimmed_unicode_space(model);
  if (chosen.empty()) return std::unexpected(std::string("托管模型不能为空"));
  ManagedState state = load_managed_state();
  if (!state.enabled) return std::unexpected(std::string("托管额度已关闭"));
  std::optional<std::string> token;
  if (state.token && is_valid_managed_token(*state.token))
    token = state.token;
  else
    token = managed_provider_key(config);
  if (!token) return std::unexpected(fmt::format("请先启用托管额度（尚无 {} 令牌）", kManagedTokenPrefix));
  state.model = chosen;
  save_managed_state(state);
  install_managed_profile(config, *token, chosen, options_.base_url);
  if (options_.save_config) {
    if (auto saved = options_.save_config(config); !saved) return std::unexpected(saved.error().message);
  }
  return {};
}

std::expected<void, std::string> ManagedAi::send_managed_heartbeat(std::string_view token,
                                                                   std::string_view version) const {
  const http::HttpClient client = make_client(options_);
  const nlohmann::json body = {{"app_version", version}, {"arch", options_.arch}, {"os", options_.os}};
  const auto response =
      client.send(json_request(http::Method::Post, options_.base_url + "/terminals/heartbeat", token, &body));
  if (!response) return std::unexpected(fmt::format("心跳请求失败: {}", format_transport_error(response.error())));
  if (!response->is_success())
    return std::unexpected(fmt::format("心跳请求失败: HTTP {}", status_text(response->status)));
  const auto reply = nlohmann::json::parse(response->body, nullptr, false);
  if (reply.is_object() && reply.contains("preferred_language") && reply["preferred_language"].is_string()) {
    const std::string language = reply["preferred_language"].get<std::string>();
    if (language == "zh" || language == "en") {
      ManagedState state = load_managed_state();
      if (state.language != language) {
        state.language = language;
        save_managed_state(state);
      }
    }
  }
  return {};
}

const ManagedAi& managed_ai() {
  static const ManagedAi service(default_managed_ai_options());
  return service;
}

bool start_managed_ai_worker(std::string version, ManagedAiOptions options) {
  if (managed_ai_disabled()) return false;
  if (g_worker_started.exchange(true)) return false;
  try {
    std::thread([version = std::move(version), service = ManagedAi(std::move(options))] {
      base::name_this_thread("managed-presence");
      while (true) {
        const ManagedState state = service.load_managed_state();
        if (state.enabled && state.token && is_valid_managed_token(*state.token))
          (void)service.send_managed_heartbeat(*state.token, version);
        std::this_thread::sleep_for(std::chrono::seconds(60));
      }
    }).detach();
  } catch (const std::system_error&) {
    // Presence is a courtesy to the service; the agent works without it.
  }
  return true;
}

}  // namespace zelt::provider
