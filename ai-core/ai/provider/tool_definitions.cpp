#include "ai/provider/tool_definitions.hpp"

#include <fmt/format.h>

#include "ai/tool_catalog/execute/offered_tools.hpp"
#include "ai/tool_catalog/registry/tool_def_lists.hpp"
#include "ai/tool_catalog/registry/tool_request_defs.hpp"
#include "log/log.hpp"

namespace zelt::provider {
namespace {

bool english(const ProviderSettings& settings) { return settings.prompt_language == config::PromptLanguage::En; }

}  // namespace

ProviderServices with_registry_tool_definitions(ProviderServices services,
                                                std::function<config::AiConfig()> current_config) {
  services.request_tool_definitions = [current_config](const ProviderSettings& settings) {
    auto list = tools::tool_defs_for_request(settings.max_tier, english(settings));
    if (!list) {
      // Offering no tools is the safe answer to a list that could not be built.
      log::warn("ai.tools", fmt::format("工具定义构建失败: {}", list.error()));
      return nlohmann::json::array();
    }
    tools::keep_tools_with_bodies(*list);
    tools::filter_tools_for_current_turn(*list, current_config());
    return std::move(*list);
  };
  services.catalogue_tool_definitions = [current_config](const ProviderSettings& settings) {
    auto list = tools::cached_tool_defs(english(settings));
    tools::keep_tools_with_bodies(list);
    tools::filter_tools_for_current_turn(list, current_config());
    return list;
  };
  return services;
}

}  // namespace zelt::provider
