#include "ai/session/session_usage.hpp"

#include <fmt/format.h>

#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/session/session.hpp"
#include "log/log.hpp"

namespace zelt::session {

void add_memory_tokens_saved(Session& session, std::uint32_t tokens) {
  if (tokens == 0) return;
  provider::add_memory_tokens_saved(session.usage, tokens);
  if (!session.persist_usage) return;
  if (auto saved = provider::save_usage_ledger(session.usage); !saved)
    log::warn("ai.session", fmt::format("保存用量账本失败: {}", saved.error().message));
}

double add_usage_to_session_ledger(Session& session, const provider::TokenUsage& usage,
                                   const provider::ModelPricing& pricing) {
  if (session.persist_usage) {
    provider::fold_background_usage(session.usage, provider::take_background_usage());
    return provider::add_call_to_usage_ledger(session.usage, usage, pricing).cost_usd;
  }
  const double cost = provider::call_cost_usd(usage, pricing);
  provider::add_call_to_ledger(session.usage.ledger, usage, cost);
  return cost;
}

}  // namespace zelt::session
