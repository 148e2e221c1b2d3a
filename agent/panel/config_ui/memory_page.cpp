#include "agent/panel/config_ui/memory_page.hpp"

#include <cstdint>

#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/config_ui/dreaming_row.hpp"
#include "agent/panel/config_ui/fields.hpp"
#include "agent/panel/config_ui/json_cfg.hpp"
#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "agent/panel/ui/widgets.hpp"

namespace zelt::panel {

using nlohmann::json;

namespace {

struct MemorySlider {
  const char* key;
  const char* label;
  std::uint32_t fallback, lowest, highest, step;
};

constexpr MemorySlider kSliders[] = {
    {"keep_recent_turns", "agent-config-memory-keep-recent", 6, 2, 20, 1},
    {"summarize_after_turns", "agent-config-memory-summarize-after", 10, 4, 40, 1},
    {"compact_water_tokens", "agent-config-memory-compact-water", 12000, 4000, 60000, 1000},
    {"max_tool_result_chars", "agent-config-memory-tool-chars", 4000, 1000, 16000, 1},
    {"max_summary_chars", "agent-config-memory-summary-chars", 3000, 500, 8000, 1},
    {"worklog_interval", "agent-config-memory-worklog-interval", 10, 0, 50, 1},
};

// A slider over a non-negative integer member (its default for anything else), written back clamped.
void memory_slider(bool en, json& memory, const MemorySlider& s) {
  const auto it = memory.find(s.key);
  std::uint32_t value = s.fallback;
  if (it != memory.end() && it->is_number_integer() && (it->is_number_unsigned() || it->get<std::int64_t>() >= 0)) {
    const std::uint64_t stored = it->get<std::uint64_t>();
    value = stored > s.highest ? s.highest : static_cast<std::uint32_t>(stored);
  }
  ui::slider_u32(localized_text(en, s.label), s.key, value, s.lowest, s.highest, s.step);
  memory[s.key] = value;
}

void checkbox_rows(bool en, json& object, std::initializer_list<std::pair<const char*, const char*>> rows) {
  for (const auto& [key, label] : rows) json_bool_checkbox(object, key, localized_text(en, label), false);
}

}  // namespace

void draw_memory_page(ConfigPageContext& c, MemoryPageState& s) {
  const bool en = c.is_english;
  json& doc = c.config_doc;
  if (!doc.is_object()) doc = json::object();

  ui::heading(localized_text(en, "agent-config-memory-title"));
  render_schema_group(doc, "memory");
  ui::separator();

  json& memory = json_entry_mut(doc, "memory");
  checkbox_rows(en, memory, {{"auto_index_project", "agent-config-memory-auto-index"},
                             {"inject_notes", "agent-config-memory-inject-notes"},
                             {"inject_global_knowledge", "agent-config-memory-inject-global"},
                             {"auto_consolidate", "agent-config-memory-auto-consolidate"}});
  for (const MemorySlider& slider : kSliders) memory_slider(en, memory, slider);
  ui::hint(localized_text(en, "agent-config-memory-storage-hint"));
  // The store's old name for the local database.
  if (const auto it = memory.find("store_backend"); it != memory.end() && *it == "zelt_agent") *it = "local";

  ui::separator();
  ui::heading(localized_text(en, "agent-config-memory-note-types"));
  checkbox_rows(en, memory, {{"note_preferences", "agent-config-memory-note-preferences"},
                             {"note_lessons", "agent-config-memory-note-lessons"},
                             {"note_patterns", "agent-config-memory-note-patterns"},
                             {"note_facts", "agent-config-memory-note-facts"}});

  ui::separator();
  ui::heading(localized_text(en, "agent-config-memory-dreaming"));
  json& dreaming = json_entry_mut(memory, "dreaming");
  ui::push_id_scope("dreaming");
  json_bool_checkbox(dreaming, "enabled", localized_text(en, "agent-config-memory-dream-enabled"), false);
  json_text_field(dreaming, "frequency", localized_text(en, "agent-config-memory-dream-frequency"), false);
  json_count_row(dreaming, "lookback_days", localized_text(en, "agent-config-memory-dream-lookback"), 7);
  json_count_row(dreaming, "min_recall_count", localized_text(en, "agent-config-memory-dream-min-recall"), 2);
  json_fraction_row(dreaming, "deep_score_threshold", localized_text(en, "agent-config-memory-dream-threshold"), 0.55);
  json_fraction_row(dreaming, "promote_importance", localized_text(en, "agent-config-memory-dream-promote-importance"),
                    0.75);
  checkbox_rows(en, dreaming, {{"promote_to_knowledge", "agent-config-memory-dream-promote-knowledge"},
                               {"ingest_transcripts", "agent-config-memory-dream-ingest"},
                               {"require_confirm_deep", "agent-config-memory-dream-require-confirm"},
                               {"fan_out_all_agents", "agent-config-memory-dream-fan-out"}});
  ui::pop_id_scope();

  draw_dreaming_row(en, c.settings, s.dream_status, s.dream_staging_id, c.client);
  if (!s.dream_status.empty()) ui::hint(s.dream_status);

  config_save_reload_bar(en, doc, c.config_status, c.client);
}

}  // namespace zelt::panel
