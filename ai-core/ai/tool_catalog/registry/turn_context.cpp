#include "ai/tool_catalog/registry/turn_context.hpp"

#include <utility>

namespace zelt::tools {
namespace {

thread_local TurnContextHandle t_turn_context;

}  // namespace

TurnContextHandle enter_turn_context(TurnContextHandle context) { return std::exchange(t_turn_context, std::move(context)); }

void restore_turn_context(TurnContextHandle previous) { t_turn_context = std::move(previous); }

const TurnContextHandle& current_turn_context() { return t_turn_context; }

bool current_turn_cancelled() { return t_turn_context && base::is_cancelled(t_turn_context->cancel); }

}  // namespace zelt::tools
