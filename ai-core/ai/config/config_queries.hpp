// The questions the rest of the system asks of a loaded configuration: which API profiles can be
// used, whether the AI is configured at all, which profile is active, which prices apply, and
// the switch to another profile. None reads or writes the configuration file; callers load and
// save through the configuration store. Pure functions on records the caller owns; any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/config/ai_config.hpp"
#include "base/error.hpp"

namespace zelt::config {

// The endpoint of a running agent on this machine, which takes requests without a key: the address
// names "localhost" or "127.0.0.1" together with the agent's default port ":9876".
bool is_local_agent_endpoint(std::string_view base_url);

// Enabled, within budget, `base_url` and `model` not blank, and a key that is not blank (none
// needed for a local agent endpoint); blank is base::is_unicode_blank, the router's test too, so
// an address of white space alone is no address. A key still in the encrypted form is no key: it
// is what the loader keeps when the key could not be decrypted on this machine.
bool is_profile_complete(const ApiProfile& profile);

// Auto: every complete profile by ascending `priority`, equal priorities in list order. Manual: the
// first profile whose `id` is `active_api_id`, when it is complete; otherwise nothing. The pointers
// point into `config.api_profiles` and live as long as that list is unchanged.
std::vector<const ApiProfile*> usable_api_profiles(const AiConfig& config);

// True when the agent connection is in use with an address (`agent_url`, or `agent_host` and a
// port), otherwise when some profile is usable.
bool is_ai_configured(const AiConfig& config);

// `is_ai_configured`; the form the command line and the server ask through.
bool ai_configured_hooked(const AiConfig& config);

// The profile whose `id` is `active_api_id`, or null.
const ApiProfile* active_api_profile(const AiConfig& config);

// Copies the active profile's `base_url`, `api_key` and `model` to the legacy top-level keys; no
// change when no profile is active.
void sync_legacy_api_fields(AiConfig& config);

// Makes the profile `id` active and the switch mode Manual, and syncs the legacy keys. Errors:
// "未找到 API 档案 `ID`" when no profile has the id; "API `NAME` 不可用（未配置密钥/地址/模型，或已停用/
// 预算用尽）" when it is not complete. On error nothing changes.
Result<void> switch_active_api(AiConfig& config, std::string_view id);

// The profile "zelt-agent" ("Zelt Agent 网关") that sends requests for `model` to a running agent's
// gateway at `agent_url` (trailing "/" removed, "/v1" added unless it ends so) with the remote
// `api_token` as its key. Only when `use_agent` is on, the mode is local or gateway and
// `agent_url` is not blank.
std::optional<ApiProfile> agent_gateway_profile(const AiConfig& config, std::string_view model);

// The built-in price table of the provider clients: the prices of a model name.
using ModelPriceLookup = std::function<ModelPricing(std::string_view model)>;

// With automatic pricing on and an active profile with a model: `builtin_prices(model)`.
// Otherwise, or when no table is given, a copy of `pricing`.
ModelPricing effective_model_pricing(const AiConfig& config, const ModelPriceLookup& builtin_prices);

// The current record takes the newly loaded one's content but keeps its own `authorized_roots` and
// `project_root`, so that folders granted during the run survive a reload. Gives the kept keys:
// "authorized_roots", "project_root".
std::vector<std::string> replace_config_keeping_roots(AiConfig& current, AiConfig fresh);

}  // namespace zelt::config
