// The tool definitions that model requests offer, taken from the tool registry: the per-request
// list for the configured tier and prompt language, or the whole catalogue, each trimmed to what
// the calling thread's turn allows. Installed into the provider services at start-up.
#pragma once

#include <functional>

#include "ai/config/ai_config.hpp"
#include "ai/provider/provider_services.hpp"

namespace zelt::provider {

// `services` with `request_tool_definitions` (tools::tool_defs_for_request for the settings'
// `max_tier` and `prompt_language`, only the tools that have bodies (tools::keep_tools_with_bodies),
// then tools::filter_tools_for_current_turn) and
// `catalogue_tool_definitions` (tools::cached_tool_defs in the settings' language, the same trims)
// filled. `current_config` gives the configuration whose permission overrides and agent
// capabilities the trim follows; it is called on the requesting thread for every list.
ProviderServices with_registry_tool_definitions(ProviderServices services,
                                                std::function<config::AiConfig()> current_config);

}  // namespace zelt::provider
