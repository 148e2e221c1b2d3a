// What one agent may use: the tools it may and may not call, the highest tool tier it is
// offered, and the skills it may use. The values of the task settings' `agent_capabilities` map,
// keyed by agent id.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/config/tool_tier.hpp"
#include "base/record/record.hpp"

namespace zelt::config {

// Every key defaults. An absent allow-list (missing or null) sets no limit, while a present empty
// one allows nothing; `tools_deny` has no absent state and rejects null. Writing leaves out the
// absent optionals and an empty `tools_deny`, so a capability without limits is written as `{}`.
struct AgentCapability {
  std::optional<std::vector<std::string>> tools_allow;
  std::vector<std::string> tools_deny;
  std::optional<ToolTier> max_tier;
  std::optional<std::vector<std::string>> skills_allow;

  bool operator==(const AgentCapability&) const = default;
};

constexpr auto record_fields(record::of<AgentCapability>) {
  using R = AgentCapability;
  using record::field;
  using record::skip_if_none;
  return record::describe<R>("AgentCapability", record::defaults, field("tools_allow", &R::tools_allow, skip_if_none),
                             field("tools_deny", &R::tools_deny, record::skip_if_empty),
                             field("max_tier", &R::max_tier, skip_if_none),
                             field("skills_allow", &R::skills_allow, skip_if_none));
}
ZELT_RECORD_CODEC_DECLARE(AgentCapability);

}  // namespace zelt::config
