// The settings of self-evolution, held under the configuration key `self_evolution`: changes the
// agent proposes to its own persona or configuration are first recorded as candidates and promoted
// only after an evaluation gate passes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/record/record.hpp"

namespace zelt::config {

enum class GateLevel { L0, L1, L2 };
constexpr auto record_words(record::of<GateLevel>) { return record::words<GateLevel>("GateLevel", "l0", "l1", "l2"); }

// The evaluation gate. `level`, `timeout_secs` and `keep_snapshots` are required in a present
// `gate`; the L2 keys default. The member initialisers are the gate of the record default of
// SelfEvolutionConfig; `gate` itself has no default of its own.
struct GateConfig {
  GateLevel level = GateLevel::L1;
  std::uint64_t timeout_secs = 120;
  std::size_t keep_snapshots = 50;
  // A/B samples the L2 gate runs with the real model.
  std::uint32_t l2_samples = 1;
  // How far, in basis points of the score scale, a candidate's L2 score may fall below the
  // baseline's and still pass.
  std::uint32_t l2_score_epsilon_bps = 2;
  // Token budget of an L2 run; 0 forbids L2 runs.
  std::uint64_t l2_token_budget = 0;
  // A persona candidate needs a passed L2 report before it is promoted.
  bool require_l2_for_soul = false;

  bool operator==(const GateConfig&) const = default;
};

constexpr auto record_fields(record::of<GateConfig>) {
  using R = GateConfig;
  using record::default_value;
  using record::field;
  return record::describe<R>("GateConfig", field("level", &R::level), field("timeout_secs", &R::timeout_secs),
                             field("keep_snapshots", &R::keep_snapshots, record::usize),
                             field("l2_samples", &R::l2_samples, default_value),
                             field("l2_score_epsilon_bps", &R::l2_score_epsilon_bps, default_value),
                             field("l2_token_budget", &R::l2_token_budget, default_value),
                             field("require_l2_for_soul", &R::require_l2_for_soul, default_value));
}
ZELT_RECORD_CODEC_DECLARE(GateConfig);

// Every key is required in a present `self_evolution`. The member initialisers are the record
// default, taken only when the configuration has no `self_evolution` key: off, configuration
// candidates promoted by themselves, persona candidates not.
struct SelfEvolutionConfig {
  bool enabled = false;
  // Configuration-tuning candidates that pass L0 are promoted by themselves.
  bool auto_promote_config = true;
  // Persona candidates that pass L0 are promoted by themselves.
  bool auto_promote_soul = false;
  GateConfig gate;

  bool operator==(const SelfEvolutionConfig&) const = default;
};

constexpr auto record_fields(record::of<SelfEvolutionConfig>) {
  using R = SelfEvolutionConfig;
  using record::field;
  return record::describe<R>("SelfEvolutionConfig", field("enabled", &R::enabled),
                             field("auto_promote_config", &R::auto_promote_config),
                             field("auto_promote_soul", &R::auto_promote_soul), field("gate", &R::gate));
}
ZELT_RECORD_CODEC_DECLARE(SelfEvolutionConfig);

}  // namespace zelt::config
