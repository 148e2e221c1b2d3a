#include "ai/session/turn_route.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "ai/provider/routing/turn_routing.hpp"
#include "ai/provider/token_estimate.hpp"
#include "ai/session/context_budget.hpp"
#include "ai/session/message_text.hpp"
#include "ai/session/session.hpp"
#include "ai/session/turn_effort.hpp"

namespace zelt::session {

void route_inbound_message(Session& session, std::string_view text, bool has_images) {
  provider::RouteRequest request;
  request.agent = session.agent_id;
  request.text = std::string(text);
  request.team = session.team_id;
  if (session.config.project_root && !session.config.project_root->empty())
    request.project_root = *session.config.project_root;
  const std::uint64_t known = estimate_tokens(session.history()) + provider::estimate_text_tokens(text);
  request.est_tokens = known > UINT64_MAX - 8000 ? UINT64_MAX : known + 8000;
  request.has_images = has_images;
  if (!provider::route_turn_message(session.routing, session.config, request)) return;
  const auto& decision = session.routing.message_route->outcome.decision;
  TurnEffortSignals signals;
  signals.reflexion_same_class_streak = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(session.context_state.reflexion.consecutive, UINT32_MAX));
  signals.min_context_window = min_context_window(session);
  select_turn_effort(session.routing, session.config, text, request.est_tokens,
                     decision.kind.empty() ? std::nullopt : std::optional<std::string_view>(decision.kind), signals);
}

}  // namespace zelt::session
