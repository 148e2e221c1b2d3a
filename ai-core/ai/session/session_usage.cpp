#include "ai/session/session_usage.hpp"

#include <algorithm>
#include <limits>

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

void add_spill_tokens_saved(Session& session, std::uint64_t saved_chars) {
  add_memory_tokens_saved(
      session, static_cast<std::uint32_t>(std::min<std::uint64_t>(saved_chars / 3, std::numeric_limits<std::uint32_t>::max())));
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
