#include "ai/config_store/config_store.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/agents/builtin_capabilities.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/config_overlay.hpp"
#include "ai/config/config_queries.hpp"
#include "ai/config/folder_authorisation.hpp"
#include "ai/config_store/config_secrets.hpp"
#include "ai/provider/ledgers/model_prices.hpp"
#include "ai/provider/ledgers/plan_ledger.hpp"
#include "ai/secret_guard/secret_redaction.hpp"
#include "ai/secret_guard/value_encryption.hpp"
#include "base/atomic_write.hpp"
#include "base/file_bytes.hpp"
#include "base/file_stamp.hpp"
#include "base/paths.hpp"
#include "base/private_folders.hpp"
#include "base/record/record.hpp"
#include "base/record/state_file.hpp"
#include "base/utf8.hpp"
#include "log/log.hpp"

namespace zelt::config_store {

namespace fs = std::filesystem;
using config::AiConfig;

namespace {

constexpr std::string_view kConfigStoreLog = "ai.config";

std::string_view trim(std::string_view text) { return base::trim_unicode_space(text); }

// A set-once slot: the first non-empty value stays for the life of the process.
template <typename F>
class OnceSlot {
 public:
  void fill(F value) {
    if (!value) return;
    std::lock_guard lock(mu_);
    if (!value_) value_ = std::move(value);
  }
  F get() const {
    std::lock_guard lock(mu_);
    return value_;
  }

 private:
  mutable std::mutex mu_;
  F value_;  // guarded by mu_
};

struct Hooks {
  OnceSlot<ConfigLoader> loader;
  OnceSlot<ConfigSaver> saver;
  OnceSlot<std::function<void(AiConfig&)>> personas, presets;
};

Hooks& hooks() {
  static Hooks* h = [] {
    auto* made = new Hooks();
    // Every loaded configuration carries the default capabilities of the built-in agents.
    made->presets.fill([](AiConfig& config) { agents::ensure_builtin_agent_capabilities(config.task.agent_capabilities); });
    return made;
  }();
  return *h;
}

void run_pass(const OnceSlot<std::function<void(AiConfig&)>>& slot, AiConfig& config) {
  if (auto pass = slot.get()) pass(config);
}

// The file's bytes; nothing for a missing or unreadable file.
std::optional<std::string> read_bytes(const fs::path& file) {
  Result<std::optional<std::string>> bytes = base::read_file_bytes(file);
  return bytes ? std::move(*bytes) : std::nullopt;
}

// The record of the file's `bytes` (none: no file); an unparsable file is copied aside, logged,
// and gives the default with `parsed` false.
AiConfig read_config_bytes(const fs::path& file, const std::optional<std::string>& bytes, bool& parsed) {
  parsed = true;
  if (!bytes) return config::default_ai_config();
  Result<AiConfig> read = config::ai_config_from_text(*bytes);
  if (read) return std::move(*read);
  parsed = false;
  const fs::path backup = record::corrupt_backup_path(file);
  // The copy may hold encrypted keys like the file itself; a failed copy does not stop the load.
  (void)base::atomic_write_owner_only(backup, *bytes);
  log::warn(kConfigStoreLog, fmt::format("配置文件解析失败（已备份到 {}）: {}；本会话以默认配置运行，请修复配置或从备份恢复",
                                 backup.string(), read.error().message));
  return config::default_ai_config();
}

// The last configuration built from the file: the file's path and exact bytes (none: no file),
// the save generation it was read under, and the record as loading made it up to the passes that
// read other files (providers, plan ledger). A load whose file, bytes and generation match takes
// a copy instead of parsing and decrypting again; any write, by this process or another, changes
// the bytes or the generation, so a copy is never older than the file (a settled stamp stands for
// the bytes: see LoadCache). A file that did not parse or whose keys did not all decrypt is never
// kept: its warnings and its backup come on every load.
// `finished` is the whole load's result, shared by every load that matches, when nothing after
// the copy could change it: no profile counts plan usage and every provider a profile names was
// found (else its warning comes on every load). Null otherwise.
struct LoadedFile {
  fs::path file;
  std::optional<std::string> bytes;
  std::uint64_t generation = 0;
  AiConfig config;
  std::shared_ptr<const AiConfig> finished;
};

struct LoadCache {
  std::mutex mu;
  std::shared_ptr<const LoadedFile> last;  // guarded by mu
  // The file's stamp as taken just before a read found `last`'s bytes, and when it was taken
  // (guarded by mu). Once that stamp has settled, a load that finds it again takes `last` without
  // reading the file: a server loads the configuration for every request.
  std::optional<base::FileStamp> stamp;
  std::int64_t stamp_taken_ns = 0;
  // Bumped after every save of this process, so a load under the new generation reads the file.
  std::atomic<std::uint64_t> generation{0};
};

// Never destroyed: loads may run on detached threads up to the end of the process.
LoadCache& load_cache() {
  static auto* cache = new LoadCache();
  return *cache;
}

secret_guard::SecretGuardConfig redaction_settings(const config::SecretGuardConfig& c) {
  return {.enabled = c.enabled,
          .register_on_detect = c.register_on_detect,
          .min_mask_len = c.min_mask_len,
          .stale_detected_days = c.stale_detected_days};
}

template <typename T>
void hold_within(T& value, T low, T high) {
  value = std::clamp(value, low, high);
}

// fill_profiles_from_providers; the number of profiles whose provider was not found.
std::size_t fill_from_providers(AiConfig& config) {
  std::size_t missing = 0;
  for (config::ApiProfile& profile : config.api_profiles) {
    if (!profile.provider_id) continue;
    const std::string_view id = trim(*profile.provider_id);
    if (id.empty()) continue;
    auto provider = std::find_if(config.api_providers.begin(), config.api_providers.end(),
                                 [&](const config::ApiProvider& p) { return p.id == id; });
    if (provider == config.api_providers.end()) {
      log::warn(kConfigStoreLog, fmt::format("API 档案 `{}` 的 provider_id `{}` 不存在", profile.id, id));
      ++missing;
      continue;
    }
    if (trim(profile.base_url).empty()) profile.base_url = provider->base_url;
    if (trim(profile.api_key).empty()) profile.api_key = provider->api_key;
  }
  return missing;
}

std::string mail_password_plain(const std::string& stored) {
  if (stored.size() <= 10 || !secret_guard::is_encrypted_value(stored)) return stored;
  Result<std::string> plain = secret_guard::decrypt_with_fallback_key(stored);
  return plain ? std::move(*plain) : stored;
}

}  // namespace

fs::path ai_config_path() { return base::ai_config_path(); }
fs::path config_json_path() { return ai_config_path(); }

std::shared_ptr<const AiConfig> load_ai_config_shared() {
  base::migrate_legacy_config();
  LoadCache& cache = load_cache();
  const fs::path file = ai_config_path();
  // The generation before the read: a save that lands meanwhile makes this copy a stale one
  // at once.
  const std::uint64_t generation = cache.generation.load();
  std::shared_ptr<const LoadedFile> last;
  std::optional<base::FileStamp> vouched;
  std::int64_t vouched_at = 0;
  {
    std::lock_guard lock(cache.mu);
    last = cache.last;
    vouched = cache.stamp;
    vouched_at = cache.stamp_taken_ns;
  }
  const std::int64_t taken = base::wall_clock_ns();
  const std::optional<base::FileStamp> stamp = base::file_stamp(file);
  const bool current = last && last->generation == generation && last->file == file;
  if (current && last->finished && stamp && stamp == vouched && base::stamp_settled(*stamp, vouched_at)) {
    secret_guard::install_secret_guard_config(redaction_settings(last->finished->secret_guard));
    return last->finished;
  }
  std::optional<std::string> bytes = read_bytes(file);
  const bool matches = current && last->bytes == bytes;
  if (matches && last->finished) {
    {
      std::lock_guard lock(cache.mu);
      if (cache.last == last) {
        cache.stamp = stamp;
        cache.stamp_taken_ns = taken;
      }
    }
    secret_guard::install_secret_guard_config(redaction_settings(last->finished->secret_guard));
    return last->finished;
  }
  AiConfig config;
  std::size_t failures = 0;
  std::shared_ptr<LoadedFile> kept;
  if (matches) {
    config = last->config;
  } else {
    bool parsed = true;
    config = read_config_bytes(file, bytes, parsed);
    config::migrate_legacy_api_profile(config.api_profiles, config.active_api_id, config.base_url, config.api_key,
                                       config.model);
    config::normalize_api_profiles(config.api_profiles, config.active_api_id);
    run_pass(hooks().personas, config);
    run_pass(hooks().presets, config);
    normalize_media_apis(config);
    config::sync_legacy_api_fields(config);
    failures = decrypt_config_secrets(config);
    if (parsed && failures == 0)
      kept = std::make_shared<LoadedFile>(LoadedFile{file, std::move(bytes), generation, config, nullptr});
  }
  const std::size_t missing_providers = fill_from_providers(config);
  const bool shareable = missing_providers == 0 && !provider::plan_ledger_applies(config);
  if (!shareable) provider::apply_plan_ledger_to_config(config);
  secret_guard::install_secret_guard_config(redaction_settings(config.secret_guard));
  if (failures > 0) {
    log::warn(kConfigStoreLog, fmt::format("{} 个 API 密钥解密失败，请在 AI 初始化页面重新输入。(这通常发生在更换设备或系统更新后)",
                                   failures));
    config.initialized = false;
  }
  auto loaded = std::make_shared<const AiConfig>(std::move(config));
  if (kept) {
    if (shareable) kept->finished = loaded;
    std::lock_guard lock(cache.mu);
    cache.last = std::move(kept);
    cache.stamp = stamp;
    cache.stamp_taken_ns = taken;
  }
  return loaded;
}

AiConfig load_ai_config() { return *load_ai_config_shared(); }

Result<void> save_ai_config(const AiConfig& original) {
  const fs::path file = ai_config_path();
  // The folder holds the key files and config.json: only its owner may enter it.
  ZELT_TRY(base::create_private_folders(file.parent_path()));
  AiConfig config = original;
  config::sync_legacy_api_fields(config);
  bound_gateway_limits(config);
  for (config::ApiProfile& profile : config.api_profiles) {
    if (!profile.provider_id) continue;
    auto provider = std::find_if(config.api_providers.begin(), config.api_providers.end(),
                                 [&](const config::ApiProvider& p) { return p.id == *profile.provider_id; });
    if (provider == config.api_providers.end()) continue;
    if (!trim(provider->base_url).empty() && provider->base_url == profile.base_url) profile.base_url.clear();
    if (!trim(provider->api_key).empty() && provider->api_key == profile.api_key) profile.api_key.clear();
  }
  provider::sync_plan_ledger_from_config(config);
  ZELT_TRY(encrypt_config_secrets(config));
  const std::string text = config::ai_config_to_pretty_json(config);
  auto written = base::atomic_write_owner_only(file, text);
  load_cache().generation.fetch_add(1);
  if (!written) {
    log::error(kConfigStoreLog, written.error().message);
    return std::unexpected(std::move(written).error());
  }
  return {};
}

fs::path config_lock_path() { return base::FileLock::sibling_lock_path(ai_config_path()); }

Result<base::FileLock> lock_config_file(std::chrono::milliseconds wait) {
  const fs::path lock_file = config_lock_path();
  ZELT_TRY(base::create_private_folders(lock_file.parent_path()));
  std::optional<base::FileLock> held = ZELT_TRY(base::FileLock::lock_within(lock_file, wait));
  if (!held)
    return std::unexpected(Error::format("配置文件正被另一个进程修改，请稍后重试: {}", ai_config_path().string()));
  return std::move(*held);
}

Result<void> update_ai_config(const std::function<Result<void>(AiConfig&)>& change) {
  base::FileLock held = ZELT_TRY(lock_config_file());
  AiConfig config = current_ai_config();
  ZELT_TRY(change(config));
  return save_ai_config_hooked(config);
}

void install_config_hooks(ConfigLoader loader, ConfigSaver saver) {
  hooks().loader.fill(std::move(loader));
  hooks().saver.fill(std::move(saver));
}

std::shared_ptr<const AiConfig> current_ai_config_shared() {
  if (auto loader = hooks().loader.get()) return loader();
  return load_ai_config_shared();
}

AiConfig current_ai_config() { return *current_ai_config_shared(); }

Result<void> save_ai_config_hooked(const AiConfig& config) {
  if (auto saver = hooks().saver.get()) return saver(config);
  return save_ai_config(config);
}

void install_config_store_passes(ConfigStorePasses passes) {
  hooks().personas.fill(std::move(passes.ensure_builtin_personas));
  hooks().presets.fill(std::move(passes.ensure_team_role_presets));
}

fs::path project_overlay_path(const fs::path& project_root) {
  return project_root / ".zelt-agent" / "config.json";
}

void merge_project_config(AiConfig& config, const fs::path& project_root) {
  const fs::path file = project_overlay_path(project_root);
  const std::optional<std::string> bytes = read_bytes(file);
  if (!bytes) return;
  Result<nlohmann::json> overlay = record::parse_json(*bytes);
  if (!overlay) {
    log::warn(kConfigStoreLog, fmt::format("无法解析项目配置: {}", file.string()));
    return;
  }
  config::merge_config_value(config, *overlay, config::OverlaySource::ProjectFile);
  fill_profiles_from_providers(config);
  run_pass(hooks().personas, config);
  run_pass(hooks().presets, config);
  // An overlay may empty a media kind; every load leaves each kind a profile and an active id.
  normalize_media_apis(config);
  config::sync_legacy_api_fields(config);
}

AiConfig load_ai_config_for_project(const std::optional<fs::path>& project_root) {
  AiConfig config = current_ai_config();
  if (project_root) {
    merge_project_config(config, *project_root);
    config.project_root = config::canonical_path_string(*project_root);
  }
  return config;
}

void fill_profiles_from_providers(AiConfig& config) { (void)fill_from_providers(config); }

void normalize_media_apis(AiConfig& config) {
  auto normalise = [](config::MediaModalitySettings& kind, config::MediaApiProfile (*builtin)()) {
    const config::MediaApiProfile profile = builtin();
    if (kind.profiles.empty()) kind.profiles.push_back(profile);
    if (kind.active_profile_id.empty()) kind.active_profile_id = profile.id;
  };
  normalise(config.media_apis.image, &config::default_image_api);
  normalise(config.media_apis.audio, &config::default_audio_api);
  normalise(config.media_apis.video, &config::default_video_api);
}

void bound_gateway_limits(AiConfig& config) {
  config::OpenAiGatewaySettings& g = config.openai_gateway;
  g.rate_limit_per_min = std::min<std::size_t>(g.rate_limit_per_min, 10000);
  hold_within<std::uint64_t>(g.models_cache_ttl_secs, 5, 3600);
  hold_within<std::size_t>(g.max_messages, 1, 1024);
  hold_within<std::size_t>(g.max_content_chars, 1000, 2000000);
  hold_within<std::size_t>(g.max_body_bytes, 65536, 33554432);
}

config::ModelPricing effective_model_pricing(const AiConfig& config) {
  return config::effective_model_pricing(config, [](std::string_view model) {
    return provider::model_price_defaults(model);
  });
}

std::string smtp_password_plain(const AiConfig& config) { return mail_password_plain(config.email.smtp_pass); }
std::string imap_password_plain(const AiConfig& config) { return mail_password_plain(config.email.imap_pass); }

}  // namespace zelt::config_store
