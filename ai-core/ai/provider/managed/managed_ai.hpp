// The maker's hosted model service ("托管额度", managed quota), which a user can use without an
// API key of their own: the agent registers itself anonymously as a terminal, receives a terminal
// token and calls the hosted models with it as its API key.
//
// This keeps the service's local state in `ai/managed_ai.json`, registers the terminal (one
// retry with a fresh id on a conflict, an hour's back-off after a failure), keeps the provider
// entry and API profile "pelora-managed" in the caller's configuration copy, falls back to the
// user's own profiles while the service is unavailable, lists the hosted models with their point
// prices, sends a presence heartbeat every minute, and strips the managed entries from
// configurations shown to clients.
//
// The state file holds the terminal token, so it is written with mode 0600. A state file that
// exists but cannot be read or parsed is copied aside and reads as switched off: it may hold the
// user's opt-out, which must not be lost.
//
// All operations block (HTTP calls have a 4 s bound each); callers on the asynchronous runtime
// run them on blocking workers. The state file has no lock: each save replaces it whole, the
// later of two overlapping saves wins. The configuration is only changed in the caller's copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"
#include "base/http/http_client.hpp"
#include "base/record/record.hpp"

namespace zelt::provider {

inline constexpr std::string_view kManagedProfileId = "pelora-managed";
inline constexpr std::string_view kManagedProfileName = "Pelora Managed";
// Terminal tokens begin with these four characters.
inline constexpr std::string_view kManagedTokenPrefix = "zmt_";
// The service's base address unless the environment setting below names another.
// No address is built in: the placeholder never resolves, so the service must be configured.
inline constexpr std::string_view kDefaultManagedAiBaseUrl = "https://managed.zelt-agent.invalid/v1";
inline constexpr const char* kManagedAiBaseUrlEnv = "ZELT_MANAGED_AI_URL";
inline constexpr std::string_view kLogManaged = "ai.managed";

// The record of `managed_ai.json`; every key written, in this order. Missing keys read as the
// member initialisers (the service is on by default).
struct ManagedState {
  bool enabled = true;
  std::optional<std::string> terminal_id;
  std::optional<std::string> token;
  // "auto" lets the service choose.
  std::optional<std::string> model;
  // Last seen price of each hosted model, in points per million tokens.
  std::map<std::string, std::int64_t> model_points;
  // "zh" or "en", the service's preferred language for this terminal.
  std::optional<std::string> language;
  // Unix seconds of the last registration attempt; 0 or less for never (signed, so a clock set
  // before 1970 or a hand-edited file still reads).
  std::int64_t last_attempt_at = 0;
  std::optional<std::string> last_error;
  bool operator==(const ManagedState&) const = default;
};

constexpr auto record_fields(record::of<ManagedState>) {
  using R = ManagedState;
  using record::field;
  return record::describe<R>("ManagedState", record::defaults, field("enabled", &R::enabled),
                             field("terminal_id", &R::terminal_id), field("token", &R::token),
                             field("model", &R::model), field("model_points", &R::model_points),
                             field("language", &R::language), field("last_attempt_at", &R::last_attempt_at),
                             field("last_error", &R::last_error));
}

// One hosted model as the server hands it to its clients (the entries of GET
// /api/managed/models): `points_per_1m` an i64, null when the service names no point price.
struct ManagedModel {
  std::string id;
  std::string name;
  std::optional<std::int64_t> points_per_1m;
  bool operator==(const ManagedModel&) const = default;
};

constexpr auto record_fields(record::of<ManagedModel>) {
  using R = ManagedModel;
  using record::field;
  return record::describe<R>("ManagedModel", field("id", &R::id), field("name", &R::name),
                             field("points_per_1m", &R::points_per_1m));
}

enum class ManagedProfileStatus {
  Removed,       // the managed entries were taken out of the configuration
  Ready,         // the managed entries were written with a valid token
  Unregistered,  // no token, and this call was not allowed to register
};
using ManagedProfileResult = std::expected<ManagedProfileStatus, std::string>;

// At least four bytes, beginning with the token prefix.
bool is_valid_managed_token(std::string_view token);
// `ZELT_DISABLE_MANAGED_AI` is set (to any value, the empty one included).
bool managed_ai_disabled();
// `ZELT_ALLOW_MANAGED_AI` is set (to anything); otherwise true unless the data directory is
// overridden.
bool managed_registration_allowed();
// 32 lower-case hexadecimal digits from the system's secure random source.
std::string new_terminal_id();

// Replaces the managed provider entry (at `base_url`, the service's address) and profile, fills the
// profile from the provider entry, and makes it active only when no other profile is usable.
void install_managed_profile(config::AiConfig& config, std::string_view token, std::string_view model,
                             std::string_view base_url);
// Takes the managed entries out; a managed active id moves to the first usable profile (or
// empty); an emptied list gets the profile "primary".
void remove_managed_profile(config::AiConfig& config);
// The managed provider entry's key, or none.
std::optional<std::string> managed_provider_key(const config::AiConfig& config);
// Removes from a profile or provider list every element that is an object whose "id" is the
// string kManagedProfileId (compared exactly); every other element stays, in its order.
void drop_managed_profile_entries(nlohmann::json& entries);
// Takes the managed profile, provider and active id out of the JSON form of a configuration and
// adds "managed_ai": {"active", "enabled", "model"}.
void strip_managed_profile_json(nlohmann::json& config);

// What the service needs from outside; defaults for the process.
struct ManagedAiOptions {
  // Without a trailing "/".
  std::string base_url;
  std::filesystem::path state_path;
  std::function<std::uint64_t()> now;
  std::function<std::string()> new_terminal_id;
  std::chrono::milliseconds timeout{4000};
  http::ProxySettings proxy;
  // Sent as `os` and `arch`.
  std::string os;
  std::string arch = "x86_64";
  // Saves a configuration through the configuration saver; used by `set_managed_model`.
  std::function<Result<void>(const config::AiConfig&)> save_config;
};

// The base address from `ZELT_MANAGED_AI_URL` (else the built-in one), `ai/managed_ai.json` of
// the data directory, the wall clock, secure random ids and this machine's operating system.
ManagedAiOptions default_managed_ai_options();

struct ManagedRegistration {
  std::string token;
  std::string model;
};

class ManagedAi {
 public:
  explicit ManagedAi(ManagedAiOptions options);

  // Defaults when the file is missing; switched off (with a WARN line and a copy of the file
  // aside) when it exists but cannot be read or parsed.
  ManagedState load_managed_state() const;
  // Atomically, mode 0600, empty texts as null; a failure is logged and the caller goes on.
  void save_managed_state(const ManagedState& state) const;

  bool managed_enabled() const;
  std::optional<std::string> managed_token() const;
  std::optional<std::string> managed_terminal_id() const;
  // (terminal id, token) while the service is on with a terminal id and a valid token.
  std::optional<std::pair<std::string, std::string>> managed_credentials() const;
  // "zh" or "en".
  std::optional<std::string> managed_language() const;

  ManagedProfileResult set_managed_enabled(config::AiConfig& config, bool enabled) const;
  ManagedProfileResult ensure_managed_ai_profile(config::AiConfig& config, bool registration_allowed) const;
  // A registered terminal without touching the configuration (no back-off).
  std::expected<std::pair<std::string, std::string>, std::string> ensure_managed_terminal() const;
  // "auto" first, then the hosted models; caches their prices in the state.
  std::expected<std::vector<ManagedModel>, std::string> fetch_managed_models() const;
  std::expected<void, std::string> set_managed_model(config::AiConfig& config, std::string_view model) const;

  std::expected<ManagedRegistration, std::string> register_managed_terminal(std::string_view terminal_id) const;
  std::expected<void, std::string> send_managed_heartbeat(std::string_view token, std::string_view version) const;

  const ManagedAiOptions& options() const { return options_; }

 private:
  std::expected<ManagedRegistration, std::string> register_with_retry(std::string& terminal_id) const;

  ManagedAiOptions options_;
};

// The process's service, made with `default_managed_ai_options()` on first use. Any thread.
const ManagedAi& managed_ai();

// Starts the detached presence thread "managed-presence" once per process (not when
// `ZELT_DISABLE_MANAGED_AI` is set): a heartbeat with `version` every 60 seconds while the
// service is on with a valid token, the first at once. True when this call started it.
bool start_managed_ai_worker(std::string version, ManagedAiOptions options = default_managed_ai_options());

}  // namespace zelt::provider
