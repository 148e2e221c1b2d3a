// A stand-in for the top level of `config.json` holding only the feature sections of memory,
// team, browser, report, self-evolution, self-configuration, light mode, write guard, media and
// reasoning effort and agent personas, each under its own key with the top level's missing-key rule: a missing
// section takes its record default. Tests use it where the whole-file record would stand.
#pragma once

#include <optional>
#include <vector>

#include "ai/config/agent_init_config.hpp"
#include "ai/config/browser_settings.hpp"
#include "ai/config/external_write_guard_settings.hpp"
#include "ai/config/light_mode_snapshot.hpp"
#include "ai/config/media_api_settings.hpp"
#include "ai/config/memory_settings.hpp"
#include "ai/config/reasoning_effort.hpp"
#include "ai/config/report_settings.hpp"
#include "ai/config/self_config_journal.hpp"
#include "ai/config/self_evolution_config.hpp"
#include "ai/config/team_settings.hpp"
#include "base/record/record.hpp"

namespace zelt::config::testing {

struct FeatureSections {
  std::optional<LightModeSnapshot> light_mode_snapshot;
  ExternalWriteGuardSettings external_write_guard;
  ReasoningEffort reasoning_effort = ReasoningEffort::Medium;
  MemorySettings memory;
  ReportSettings report;
  BrowserSettings browser;
  MediaApiSettings media_apis;
  TeamSettings team;
  SelfEvolutionConfig self_evolution;
  std::vector<SelfConfigAuditEntry> self_config_audit_log;
  std::vector<SelfConfigRollback> self_config_rollbacks;
  AgentInitConfig agent_init;

  bool operator==(const FeatureSections&) const = default;
};

constexpr auto record_fields(record::of<FeatureSections>) {
  using R = FeatureSections;
  using record::field;
  return record::describe<R>(
      "FeatureSections", record::defaults,
      field("light_mode_snapshot", &R::light_mode_snapshot, record::skip_if_none),
      field("external_write_guard", &R::external_write_guard), field("reasoning_effort", &R::reasoning_effort),
      field("memory", &R::memory), field("report", &R::report), field("browser", &R::browser),
      field("media_apis", &R::media_apis), field("team", &R::team), field("self_evolution", &R::self_evolution),
      field("self_config_audit_log", &R::self_config_audit_log),
      field("self_config_rollbacks", &R::self_config_rollbacks), field("agent_init", &R::agent_init));
}

}  // namespace zelt::config::testing
