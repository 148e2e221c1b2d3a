#include "ai/tool_catalog/registry/sub_agent_scope.hpp"

#include <utility>

namespace zelt::tools {
namespace {

thread_local bool t_sub_agent_scope = false;

}  // namespace

bool in_sub_agent_scope() { return t_sub_agent_scope; }

bool set_sub_agent_scope(bool inside) { return std::exchange(t_sub_agent_scope, inside); }

SubAgentScope::SubAgentScope() : previous_(t_sub_agent_scope) { t_sub_agent_scope = true; }

SubAgentScope::~SubAgentScope() { t_sub_agent_scope = previous_; }

}  // namespace zelt::tools
