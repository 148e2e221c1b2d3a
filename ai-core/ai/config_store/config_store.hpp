// The one place the AI configuration is loaded from and saved to: `config.json` in the data
// directory's "ai" folder, read anew on every load with its stored secrets decrypted, written
// whole through an atomic rename with every secret encrypted. The file is read on every load; the
// parsed and decrypted record of its last bytes is kept, so a load of an unchanged file is a
// copy, and any change of the bytes (a save of any process, an editor) or a save of this process
// is parsed again by the next load. Loading never fails: a missing file
// gives the record default, an unparsable one is copied aside as `config.json.corrupt.bak` with a
// WARN and the process runs on the default. A process may replace the loader and the saver once
// (the server does, at start). A project's `.zelt-agent/config.json` is laid over the loaded
// configuration for work in that project. Every function may run on any thread. A load sees the
// old or the new file, never a mixture; a load-change-save (update_ai_config) holds the exclusive
// flock on `ai/config.json.lock`, so changes of several processes at once are all kept. A bare
// save takes no lock: of two, the later rename wins.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"
#include "base/file_lock.hpp"

namespace zelt::config_store {

// The global configuration file: the data directory's "ai/config.json".
std::filesystem::path ai_config_path();
// The same, under the name the command line and the set-up code use.
std::filesystem::path config_json_path();

// Loads the configuration from the file (see the file comment), then: makes a first profile from a
// legacy single endpoint and normalises the profile list; adds the built-in personas and the team
// role presets (the installed passes); gives each media kind its built-in profile when it has none;
// copies the active profile to the legacy top-level keys; decrypts the secrets
// (decrypt_config_secrets); fills profile addresses and keys from their providers; takes plan usage
// from the plan ledger; installs the `secret_guard` section as the redaction settings. When keys
// failed to decrypt it logs WARN "N 个 API 密钥解密失败，请在 AI 初始化页面重新输入。…" under
// "ai.config" and clears `initialized`.
config::AiConfig load_ai_config();
// The same load as a shared record: while the file's bytes and this process's saves are unchanged
// and no profile counts plan usage (which moves with the ledger and the clock), every call returns
// the one record the first built, without a copy.
std::shared_ptr<const config::AiConfig> load_ai_config_shared();

// Saves a copy of `config` (the caller's record is not changed): legacy keys synced from the
// active profile, the gateway limits held within their ranges, addresses and keys that a profile
// inherits from its provider not stored twice, plan usage handed to the plan ledger, every secret
// encrypted, then the indented text written atomically with mode 0600. Errors: the folder's or the
// file write's message (the write's also logged as ERROR under "ai.config"), or the encryption's
// (logged under "ai.crypto"); the file is then left as it was.
Result<void> save_ai_config(const config::AiConfig& config);

// "ai/config.json.lock": the lock file that serialises every load-change-save of config.json.
std::filesystem::path config_lock_path();

// How long a load-change-save waits for another process's to finish.
inline constexpr std::chrono::milliseconds kConfigLockWait{10000};

// The exclusive flock on config_lock_path(), held while the returned object lives; waits up to
// `wait` for another holder. Error "配置文件正被另一个进程修改，请稍后重试: PATH" when the wait ran
// out, or the lock file's error. Hold it across the load, the change and the save; not re-entrant
// (a second lock from the same process waits for the first).
Result<base::FileLock> lock_config_file(std::chrono::milliseconds wait = kConfigLockWait);

// Load, change and save under lock_config_file(): current_ai_config(), then `change` on it, then
// save_ai_config_hooked(). An error of `change` saves nothing and is returned as it is.
Result<void> update_ai_config(const std::function<Result<void>(config::AiConfig&)>& change);

using ConfigLoader = std::function<std::shared_ptr<const config::AiConfig>()>;
using ConfigSaver = std::function<Result<void>(const config::AiConfig&)>;

// Fills each of the two process-wide slots that is still empty; a filled slot keeps its first
// value and the new one is dropped silently. An empty function leaves its slot empty.
void install_config_hooks(ConfigLoader loader, ConfigSaver saver);

// The installed loader, else load_ai_config_shared().
std::shared_ptr<const config::AiConfig> current_ai_config_shared();
// A copy of current_ai_config_shared(), for callers that change it.
config::AiConfig current_ai_config();
// The installed saver, else save_ai_config().
Result<void> save_ai_config_hooked(const config::AiConfig& config);

// The overlay file of a project: ROOT/.zelt-agent/config.json.
std::filesystem::path project_overlay_path(const std::filesystem::path& project_root);

// Lays the project's overlay over `config` as an untrusted file (config_overlay.hpp: refused keys
// dropped, stored keys kept at their addresses). A missing or unreadable overlay changes nothing,
// silently; one that is not JSON logs WARN "无法解析项目配置: PATH" under "ai.config" and changes
// nothing. Afterwards profiles are filled from their providers again, the personas and presets
// ensured and the legacy keys synced; secrets written in the overlay are used as written.
void merge_project_config(config::AiConfig& config, const std::filesystem::path& project_root);

// current_ai_config(); with a project root, merged with its overlay and with `project_root` set to
// the root's canonical text.
config::AiConfig load_ai_config_for_project(const std::optional<std::filesystem::path>& project_root);

// Passes of subsystems above the configuration that loading runs when installed: the built-in
// agent personas of the prompt language (only missing identifiers added) and the team role
// presets of the capability map. Each slot is set once, like the hooks. The presets slot comes
// filled with the default capabilities of the built-in agents (agents/builtin_capabilities.hpp).
struct ConfigStorePasses {
  std::function<void(config::AiConfig&)> ensure_builtin_personas;
  std::function<void(config::AiConfig&)> ensure_team_role_presets;
};
void install_config_store_passes(ConfigStorePasses passes);

// Each profile with a non-blank `provider_id` takes, from the provider of that (trimmed) id, the
// `base_url` and `api_key` it leaves blank. An unknown provider logs WARN "API 档案 `ID` 的
// provider_id `PID` 不存在" under "ai.config" and leaves the profile as it is.
void fill_profiles_from_providers(config::AiConfig& config);

// A media kind without profiles gets its built-in profile; an empty `active_profile_id` names the
// kind's built-in id ("image_default", "audio_default", "video_default").
void normalize_media_apis(config::AiConfig& config);

// Holds the gateway limits within their ranges: `rate_limit_per_min` at most 10000,
// `models_cache_ttl_secs` 5 to 3600, `max_messages` 1 to 1024, `max_content_chars` 1000 to
// 2000000, `max_body_bytes` 65536 to 33554432.
void bound_gateway_limits(config::AiConfig& config);

// The prices that apply: the provider clients' built-in prices of the active profile's model
// while automatic pricing is on (config::effective_model_pricing with that table).
config::ModelPricing effective_model_pricing(const config::AiConfig& config);

// The mail passwords in the clear: the stored text, decrypted when longer than 10 bytes and in the
// encrypted form; the stored text when that decryption fails.
std::string smtp_password_plain(const config::AiConfig& config);
std::string imap_password_plain(const config::AiConfig& config);

}  // namespace zelt::config_store
