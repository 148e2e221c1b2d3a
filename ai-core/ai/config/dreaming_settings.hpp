// The settings of the dreaming sweep, the background consolidation of memory: whether it runs, its
// cron schedule, how far back it looks, the thresholds by which recalled material is promoted and
// where promoted material goes. Held under `memory.dreaming` of the configuration.
#pragma once

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace zelt::config {

// The schedule a `dreaming` object without `frequency` takes: minute 0 of hour 3, every day.
std::string default_dreaming_frequency();

// Every key has a default, and the record default (taken when `dreaming` is missing) equals them.
// `frequency` is stored as written; the sweep's scheduler parses it.
struct DreamingSettings {
  bool enabled = false;
  std::string frequency = "0 3 * * *";
  std::uint32_t lookback_days = 7;
  std::uint32_t min_recall_count = 2;
  double deep_score_threshold = 0.55;
  double promote_importance = 0.75;
  bool promote_to_knowledge = false;
  bool ingest_transcripts = true;
  bool require_confirm_deep = false;
  bool fan_out_all_agents = true;

  bool operator==(const DreamingSettings&) const = default;
};

constexpr auto record_fields(record::of<DreamingSettings>) {
  using R = DreamingSettings;
  return record::describe<R>(
      "DreamingSettings", record::defaults, record::field("enabled", &R::enabled),
      record::field("frequency", &R::frequency, record::default_with([] { return default_dreaming_frequency(); })),
      record::field("lookback_days", &R::lookback_days), record::field("min_recall_count", &R::min_recall_count),
      record::field("deep_score_threshold", &R::deep_score_threshold),
      record::field("promote_importance", &R::promote_importance),
      record::field("promote_to_knowledge", &R::promote_to_knowledge),
      record::field("ingest_transcripts", &R::ingest_transcripts),
      record::field("require_confirm_deep", &R::require_confirm_deep),
      record::field("fan_out_all_agents", &R::fan_out_all_agents));
}
ZELT_RECORD_CODEC_DECLARE(DreamingSettings);

// A new record with every key at its default.
DreamingSettings default_dreaming_settings();

}  // namespace zelt::config
