// The IDE's state as the agent stores it in ide_snapshot.json and reads it back.
#include "ai/chat/app_state_snapshot.hpp"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/testing/record_reads.hpp"

namespace zelt::chat {
namespace {

using zelt::testing::read_both;
using zelt::testing::text_error;

constexpr std::string_view kIdeStateRequired =
    R"("active_tab":0,"tab_count":0,"tabs":[],"word_wrap":true,"show_console":false,"show_database":false,)"
    R"("show_ai_panel":true,"recent_files":[],"capabilities":["tabs"],"has_agent_md":false)";

std::string ide_state_with(std::string_view extra) {
  return "{" + std::string(kIdeStateRequired) + std::string(extra) + "}";
}

TEST(StoredIdeState, TheTenRequiredKeysReadAndTheOptionalOnesAreWrittenAsTheirRulesSay) {
  EXPECT_TRUE(AppStateSnapshot{}.show_ai_panel);
  const AppStateSnapshot state = read_both<AppStateSnapshot>(ide_state_with(""));
  EXPECT_FALSE(state.project_root || state.active_notebook_summary);
  EXPECT_TRUE(state.open_project_roots.empty());
  const nlohmann::json written = nlohmann::json::parse(record::to_text_compact(state));
  EXPECT_TRUE(written.at("project_root").is_null());
  EXPECT_FALSE(written.contains("active_notebook_summary"));
  zelt::testing::expect_round_trip(state);

  const std::string thirteen = R"([0,0,[],null,[],true,false,false,true,[],[],null,false])";
  EXPECT_EQ(read_both<AppStateSnapshot>(thirteen).capabilities.size(), 0u);
  const struct {
    std::string text, error;
  } refusals[] = {
      {R"({"active_tab":0,"tab_count":0,"tabs":[],"word_wrap":true,"show_console":false,"show_database":false,)"
       R"("show_ai_panel":true,"recent_files":[],"has_agent_md":false})",
       "missing field `capabilities`"},
      {R"({"tab_count":0})", "missing field `active_tab`"},
      {R"({"active_tab":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"active_tab":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"([0,0,[],null])", "invalid length 5, expected struct AppStateSnapshot with 13 elements"},
      {R"([0,0,[],null,[],true,false,false,true,[],[],null])",
       "invalid length 12, expected struct AppStateSnapshot with 13 elements"},
      {R"([0,1,[[0,"a",null,false,"text","utf-8","edit",true]],null,[],true,false,false,true,[],[],null,false])",
       "invalid length 8, expected struct TabSnapshot with 9 elements"},
      {R"({"active_tab":0,"tab_count":0,"Tabs":[],"word_wrap":true,"show_console":false,"show_database":false,)"
       R"("show_ai_panel":true,"recent_files":[],"capabilities":[],"has_agent_md":false})",
       "missing field `tabs`"},
      {ide_state_with("") + " {}", "trailing characters"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<AppStateSnapshot>(c.text), c.error);
  }
}

TEST(StoredIdeState, ATabNeedsItsSevenRequiredKeys) {
  const TabSnapshot tab = read_both<TabSnapshot>(
      R"({"index":1,"label":"a.rs","dirty":false,"kind":"text","encoding":"utf-8","view_mode":"split","editable":true})");
  EXPECT_FALSE(tab.path || tab.notebook_summary);
  EXPECT_EQ(text_error<TabSnapshot>(
                R"({"index":1,"label":"a.rs","dirty":false,"kind":"text","encoding":"utf-8","editable":true})"),
            "missing field `view_mode`");
}

}  // namespace
}  // namespace zelt::chat
