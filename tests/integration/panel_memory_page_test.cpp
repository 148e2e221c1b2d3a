// The panel's Memory page against a real `zelt-agent serve`, in headless frames: the defaults and
// the clamping of the memory settings over documents of the test's own, a slider moved and saved,
// and the dreaming row on the agent's own routes: the sweep, the status, a staging record promoted
// and read back from the memory database, and the web console opened through the desktop's opener.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "memory-store/sqlite/database.hpp"
#include "tests/integration/panel_page_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelMemoryPage : public PanelPageTest {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start_page(panel::PanelPage::Memory)); }
  json& memory() { return app_.config_doc["memory"]; }
};

TEST_F(PanelMemoryPage, DefaultsAndRangesOfTheShownSettings) {
  frame();
  ASSERT_TRUE(app_.config_loaded) << app_.config_status;
  app_.config_doc = json::object();
  frame();
  const json memory_defaults = {{"auto_index_project", false}, {"inject_notes", false},
                                       {"inject_global_knowledge", false}, {"auto_consolidate", false},
                                       {"keep_recent_turns", 6}, {"summarize_after_turns", 10},
                                       {"compact_water_tokens", 12000}, {"max_tool_result_chars", 4000},
                                       {"max_summary_chars", 3000}, {"worklog_interval", 10},
                                       {"note_preferences", false}, {"note_lessons", false},
                                       {"note_patterns", false}, {"note_facts", false}};
  for (const auto& [key, value] : memory_defaults.items()) EXPECT_EQ(memory()[key], value) << key;
  EXPECT_FALSE(memory().contains("store_backend")) << memory()["store_backend"];
  const json& dreaming = memory()["dreaming"];
  const json dreaming_defaults = {{"enabled", false}, {"frequency", ""}, {"lookback_days", 7},
                                       {"min_recall_count", 2}, {"deep_score_threshold", 0.55},
                                       {"promote_importance", 0.75}, {"promote_to_knowledge", false},
                                       {"ingest_transcripts", false}, {"require_confirm_deep", false},
                                       {"fan_out_all_agents", false}};
  for (const auto& [key, value] : dreaming_defaults.items()) EXPECT_EQ(dreaming[key], value) << key;

  const struct {
    const char* name;
    json memory;
    const char* key;
    json shown;
  } cases[] = {
      {"above the range", {{"keep_recent_turns", 50}}, "keep_recent_turns", 20},
      {"below the range", {{"keep_recent_turns", 1}}, "keep_recent_turns", 2},
      {"a text", {{"keep_recent_turns", "x"}}, "keep_recent_turns", 6},
      {"negative", {{"keep_recent_turns", -3}}, "keep_recent_turns", 6},
      {"inside the range", {{"keep_recent_turns", 9}}, "keep_recent_turns", 9},
      {"a fraction", {{"keep_recent_turns", 7.5}}, "keep_recent_turns", 6},
      {"the old store name", {{"store_backend", "zelt_agent"}}, "store_backend", "local"},
      {"the local store", {{"store_backend", "local"}}, "store_backend", "local"},
      {"another store", {{"store_backend", "remote"}}, "store_backend", "remote"},
      {"dreaming as a number", {{"dreaming", 5}}, "dreaming", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.config_doc = {{"memory", c.memory}};
    frame();
    if (c.shown.is_null()) {
      ASSERT_TRUE(memory()[c.key].is_object());
      EXPECT_EQ(memory()[c.key]["lookback_days"], 7);
    } else {
      EXPECT_EQ(memory()[c.key], c.shown);
    }
    if (std::string(c.key) == "keep_recent_turns") {
      EXPECT_EQ(ui_.find("keep_recent_turns")->value, c.shown.dump());
    }
  }
}

TEST_F(PanelMemoryPage, ASliderMovesInItsStepsAndASaveReachesTheAgent) {
  frame();
  const json before = agent_config()["memory"];
  ASSERT_TRUE(click("compact_water_tokens"));
  const std::int64_t water = memory()["compact_water_tokens"];
  EXPECT_TRUE(water >= 4000 && water <= 60000 && (water - 4000) % 1000 == 0) << water;
  ASSERT_TRUE(click("keep_recent_turns"));
  const std::int64_t kept = memory()["keep_recent_turns"];
  ASSERT_NE(json(kept), before["keep_recent_turns"]);
  ASSERT_TRUE(click("save_config"));
  EXPECT_EQ(app_.config_status, text("agent-config-saved"));
  EXPECT_EQ(agent_config()["memory"]["keep_recent_turns"], kept);
  const RunResult shown = run({"config", "get", "memory.keep_recent_turns"});
  EXPECT_NE(shown.out.find(std::to_string(kept)), std::string::npos) << shown.out << shown.err;
}

TEST_F(PanelMemoryPage, TheDreamingRowActsOnTheAgent) {
  frame();
  ASSERT_TRUE(click("dream_sweep"));
  const json swept = json::parse(app_.memory.dream_status, nullptr, false);
  EXPECT_EQ(swept, json({{"ok", true}, {"light_count", 0}, {"rem_themes", 0}, {"deep_promoted", 0}, {"staged", 0}}))
      << app_.memory.dream_status;
  EXPECT_EQ(app_.memory.dream_status, swept.dump());  // compact: no spaces, one line
  frame();
  EXPECT_NE(ui_.find(app_.memory.dream_status), nullptr);

  ASSERT_TRUE(click("dream_status"));
  const auto status = get(base() + "/api/memory/dreaming/status", {{"x-auth", token_}});
  ASSERT_TRUE(status);
  EXPECT_EQ(app_.memory.dream_status, body(status)["status"]);
  EXPECT_NE(app_.memory.dream_status.find('\n'), std::string::npos) << app_.memory.dream_status;

  // A staging record made through the memory API, promoted by its id with blanks around it.
  const json row = {{"agent_id", "assistant"}, {"summary", "staged"}, {"detail", "d"}, {"score", 0.9}};
  const auto staged = post_json(base() + "/api/memory/dreaming/staging", row.dump(), {{"x-auth", token_}});
  ASSERT_TRUE(staged && staged->status == 200) << (staged ? staged->body : "");
  const std::int64_t id = body(staged)["id"];
  ASSERT_TRUE(type("dream_promote_id", " " + std::to_string(id) + " "));
  ASSERT_TRUE(click("dream_promote"));
  EXPECT_EQ(app_.memory.dream_status,
            panel::localized_text_args(true, "agent-config-memory-promoted", {{"id", std::to_string(id)}}));
  const auto pending = post_json(base() + "/api/memory/dreaming/staging/pending", R"({"limit":10})", {{"x-auth", token_}});
  EXPECT_EQ(body(pending)["entries"], json::array());
  EXPECT_EQ(interrupt().first, 0);
  auto db = sqlite::Database::open(data_dir() / "ai" / "memory" / "index.sqlite", sqlite::OpenMode::ReadOnly);
  ASSERT_TRUE(db) << db.error().message;
  auto read = db->prepare("SELECT status FROM dream_staging WHERE id = ?1");
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->bind(1, id));
  ASSERT_EQ(read->step(), Result<bool>(true));
  EXPECT_EQ(read->text(0), Result<std::string>("promoted"));

  // With the agent gone each button shows the client's failure.
  app_.memory.dream_status.clear();
  ASSERT_TRUE(click("dream_sweep"));
  EXPECT_FALSE(app_.memory.dream_status.empty());
}

TEST_F(PanelMemoryPage, TheWebConsoleOpensThroughTheDesktop) {
  const RecordingOpener opener(data_dir());
  app_.settings.agent_host = "127.0.0.1/";
  app_.settings.agent_port = 9876;
  app_.memory.dream_status = "before";
  frame();
  ASSERT_TRUE(click("dream_web_admin"));
  const std::string first = "http://127.0.0.1:9876/admin\n";
  ASSERT_TRUE(eventually([&] { return opener.opened() == first; })) << opener.opened();
  app_.settings.agent_use_tls = true;
  ASSERT_TRUE(click("dream_web_admin"));
  ASSERT_TRUE(eventually([&] { return opener.opened().size() > first.size() && opener.opened().ends_with("\n"); }));
  EXPECT_EQ(opener.opened(), "http://127.0.0.1:9876/admin\nhttps://127.0.0.1:9876/admin\n");
  EXPECT_EQ(app_.memory.dream_status, "before");
}

}  // namespace
}  // namespace zelt::testing
