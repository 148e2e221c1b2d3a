// The memory and dreaming settings on both roads and through every writer: the per-key defaults
// against the record default (`auto_consolidate`), the integer widths, the enumeration words and
// the errors the Parts of the memory section list.
#include "ai/config/memory_settings.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_records_testing.hpp"

namespace zelt::config {
namespace {

using testing::error_both;
using testing::expect_round_trips;
using testing::read_both;

// The record a present `memory` without keys settles to: the record default but for one key.
MemorySettings present_defaults() {
  MemorySettings m = default_memory_settings();
  m.auto_consolidate = false;
  return m;
}

TEST(MemorySettings, RecordDefaultConsolidatesWhileAPresentObjectOrArrayDoesNot) {
  const MemorySettings record_default = default_memory_settings();
  EXPECT_TRUE(record_default.auto_consolidate);
  EXPECT_EQ(record_default.dreaming, default_dreaming_settings());
  for (const char* text : {"{}", "[]", " { \"Enabled\": false, \"unknown\": [[{\"deep\": null}]] } "}) {
    SCOPED_TRACE(text);
    const MemorySettings m = read_both<MemorySettings>(text);
    EXPECT_EQ(m, present_defaults());
    EXPECT_TRUE(m.enabled);  // a key in other letter case is an unknown key
  }
}

TEST(MemorySettings, DefaultRecordWritesAllKeysInOrderAndReadsBackWithConsolidation) {
  const std::string compact = record::to_text_compact(default_memory_settings());
  EXPECT_EQ(compact,
            R"({"store_backend":"local","remote_base_url":"","remote_admin_token":"","enabled":true,)"
            R"("keep_recent_turns":4,"summarize_after_turns":10,"max_tool_result_chars":4000,"read_inline_chars":8000,)"
            R"("max_summary_chars":3000,"compact_water_tokens":32000,"context_target_tokens":0,"context_hard_tokens":0,)"
            R"("context_governor_enabled":true,"context_focus_max_chars":1200,"decision_log_max_entries":20,)"
            R"("reanchor_every_tool_rounds":8,"context_soft_water_pct":40,"generative_compact":"auto",)"
            R"("auto_index_project":true,"index_max_files":1000,"index_max_file_bytes":262144,)"
            R"("embedding_backend":"hash","retrieval_budget_chars":8000,"runtime_ctx_budget_chars":8000,)"
            R"("search_top_k":8,"worklog_interval":10,"note_preferences":true,"note_lessons":true,)"
            R"("note_patterns":true,"note_facts":true,"inject_notes":true,"inject_lessons":true,)"
            R"("auto_consolidate":true,"inject_global_knowledge":true,"knowledge_max_entries":500,)"
            R"("proactive_knowledge":true,"dreaming":{"enabled":false,"frequency":"0 3 * * *","lookback_days":7,)"
            R"("min_recall_count":2,"deep_score_threshold":0.55,"promote_importance":0.75,"promote_to_knowledge":false,)"
            R"("ingest_transcripts":true,"require_confirm_deep":false,"fan_out_all_agents":true}})");
  EXPECT_EQ(nlohmann::json::parse(compact).size(), 37u);
  EXPECT_EQ(read_both<MemorySettings>(compact), default_memory_settings());
  expect_round_trips(default_memory_settings());
}

TEST(MemorySettings, EveryFieldChangedRoundTripsThroughEveryWriter) {
  MemorySettings m;
  m.store_backend = MemoryStoreBackend::ZeltAgent;
  m.remote_base_url = "https://memory.example.test:8443/";
  m.remote_admin_token = "令牌 \"quoted\"";
  m.enabled = false;
  m.keep_recent_turns = 18446744073709551615ull;
  m.context_soft_water_pct = 255;
  m.generative_compact = GenerativeCompactMode::Off;
  m.index_max_file_bytes = 0;
  m.embedding_backend = EmbeddingBackend::LocalModel;
  m.auto_consolidate = false;
  m.proactive_knowledge = false;
  m.dreaming.enabled = true;
  m.dreaming.frequency = "every night";
  m.dreaming.lookback_days = 4294967295u;
  m.dreaming.deep_score_threshold = 1.0;
  m.dreaming.promote_importance = 1e-7;
  m.dreaming.fan_out_all_agents = false;
  expect_round_trips(m);
  // Pretty text: two spaces per level, ": " between key and value.
  const std::string pretty = record::to_text_pretty(m);
  EXPECT_NE(pretty.find("\n  \"dreaming\": {\n    \"enabled\": true,"), std::string::npos) << pretty;
  EXPECT_NE(pretty.find("\"deep_score_threshold\": 1.0,"), std::string::npos) << pretty;
}

TEST(MemorySettings, ValuesThatRead) {
  struct Case {
    const char* text;
    void (*check)(const MemorySettings&);
  };
  const Case cases[] = {
      {R"(["zelt_agent"])",
       [](const MemorySettings& m) {
         EXPECT_EQ(m.store_backend, MemoryStoreBackend::ZeltAgent);
         MemorySettings rest = m;
         rest.store_backend = MemoryStoreBackend::Local;
         EXPECT_EQ(rest, present_defaults());
       }},
      {R"({"store_backend": {"zelt_agent": null}})",
       [](const MemorySettings& m) { EXPECT_EQ(m.store_backend, MemoryStoreBackend::ZeltAgent); }},
      {R"({"store_backend": {"local": null}})",
       [](const MemorySettings& m) { EXPECT_EQ(m.store_backend, MemoryStoreBackend::Local); }},
      {R"({"context_soft_water_pct": 255})", [](const MemorySettings& m) { EXPECT_EQ(m.context_soft_water_pct, 255); }},
      {R"({"index_max_file_bytes": 0})", [](const MemorySettings& m) { EXPECT_EQ(m.index_max_file_bytes, 0u); }},
      {R"({"generative_compact": "off"})",
       [](const MemorySettings& m) { EXPECT_EQ(m.generative_compact, GenerativeCompactMode::Off); }},
      {R"({"embedding_backend": "fastembed"})",
       [](const MemorySettings& m) { EXPECT_EQ(m.embedding_backend, EmbeddingBackend::LocalModel); }},
      {R"({"remote_admin_token": ""})", [](const MemorySettings& m) { EXPECT_EQ(m.remote_admin_token, ""); }},
      {R"({"auto_consolidate": true})", [](const MemorySettings& m) { EXPECT_TRUE(m.auto_consolidate); }},
      {R"({"dreaming": {"enabled": true}})",
       [](const MemorySettings& m) {
         DreamingSettings expected;
         expected.enabled = true;
         EXPECT_EQ(m.dreaming, expected);
       }},
      {R"({"dreaming": []})", [](const MemorySettings& m) { EXPECT_EQ(m.dreaming, default_dreaming_settings()); }},
      {R"({"dreaming": {"deep_score_threshold": 1, "frequency": "every night"}})",
       [](const MemorySettings& m) {
         EXPECT_EQ(m.dreaming.deep_score_threshold, 1.0);
         EXPECT_EQ(m.dreaming.frequency, "every night");
       }},
      {R"({"dreaming": {"min_recall_count": 4294967295}})",
       [](const MemorySettings& m) { EXPECT_EQ(m.dreaming.min_recall_count, 4294967295u); }},
      // Every dreaming key but `frequency`: the schedule still takes its default.
      {R"({"dreaming": [true]})", [](const MemorySettings& m) { EXPECT_EQ(m.dreaming.frequency, "0 3 * * *"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(read_both<MemorySettings>(c.text));
  }
}

TEST(MemorySettings, ValuesThatFail) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"null", "invalid type: null, expected struct MemorySettings"},
      {"true", "invalid type: boolean `true`, expected struct MemorySettings"},
      {R"("memory")", "invalid type: string \"memory\", expected struct MemorySettings"},
      {R"({"context_soft_water_pct": 256})", "invalid value: integer `256`, expected u8"},
      {R"({"keep_recent_turns": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"search_top_k": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"keep_recent_turns": 4.0})", "invalid type: floating point `4.0`, expected usize"},
      {R"({"search_top_k": 8.0})", "invalid type: floating point `8.0`, expected usize"},
      {R"({"index_max_file_bytes": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"store_backend": "Local"})", "unknown variant `Local`, expected `local` or `zelt_agent`"},
      {R"({"generative_compact": "on"})", "unknown variant `on`, expected `off` or `auto`"},
      {R"({"embedding_backend": "onnx"})", "unknown variant `onnx`, expected `hash` or `fastembed`"},
      {R"({"remote_admin_token": null})", "invalid type: null, expected a string"},
      {R"({"enabled": null})", "invalid type: null, expected a boolean"},
      {R"({"dreaming": null})", "invalid type: null, expected struct DreamingSettings"},
      {R"({"dreaming": {"lookback_days": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"dreaming": {"lookback_days": 7.5}})", "invalid type: floating point `7.5`, expected u32"},
      {R"({"dreaming": {"min_recall_count": 4294967296}})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"dreaming": {"deep_score_threshold": "0.5"}})", "invalid type: string \"0.5\", expected f64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(error_both<MemorySettings>(c.text), c.error);
  }
}

TEST(MemorySettings, ArraysOfEveryFieldReadAndLongerArraysFailWithTheirLength) {
  // The default record's values in declaration order: the full array form.
  const auto ordered = record::to_json<MemorySettings, nlohmann::ordered_json>(default_memory_settings());
  nlohmann::json full = nlohmann::json::array();
  for (const auto& item : ordered.items()) full.push_back(nlohmann::json::parse(item.value().dump()));
  ASSERT_EQ(full.size(), 37u);
  EXPECT_EQ(read_both<MemorySettings>(full.dump()), default_memory_settings());

  nlohmann::json too_long = full;
  too_long.push_back(1);
  auto long_read = record::from_json<MemorySettings>(too_long);
  ASSERT_FALSE(long_read);
  EXPECT_EQ(long_read.error().message, "invalid length 38, expected fewer elements in array");

  const nlohmann::json dreaming = nlohmann::json::parse(R"([false,"0 3 * * *",7,2,0.55,0.75,false,true,false,true,1])");
  auto long_dreaming = record::from_json<DreamingSettings>(dreaming);
  ASSERT_FALSE(long_dreaming);
  EXPECT_EQ(long_dreaming.error().message, "invalid length 11, expected fewer elements in array");
  // The text road stops at the surplus element.
  auto text_dreaming = record::from_text<DreamingSettings>(dreaming.dump());
  ASSERT_FALSE(text_dreaming);
  EXPECT_EQ(text_dreaming.error().message.rfind("trailing characters", 0), 0u) << text_dreaming.error().message;
}

TEST(MemorySettings, TextRoadFailsOnARepeatedKeyWhileTheValueRoadTakesTheLastValue) {
  const char* text = R"({"search_top_k": 1, "search_top_k": 2})";
  auto from_text = testing::read_text<MemorySettings>(text);
  ASSERT_FALSE(from_text);
  EXPECT_EQ(from_text.error().message, "duplicate field `search_top_k` at line 1 column 34");
  auto from_value = testing::read_value<MemorySettings>(text);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_EQ(from_value->search_top_k, 2u);
}

}  // namespace
}  // namespace zelt::config
