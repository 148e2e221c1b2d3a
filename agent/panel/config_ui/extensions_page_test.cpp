#include "agent/panel/config_ui/extensions_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/testing/config_page_frames.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::panel {
namespace {

using http::testing::RecordedRequest;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

// The Extensions page in headless frames against a scripted agent, for replies the real one does
// not give.
class ExtensionsPage : public testing::ConfigPageFrames {
 protected:
  ExtensionsPage() {
    connect(agent_.port(), 3000);
  }
  void draw_page(ConfigPageContext& context) override { draw_extensions_page(context, state_); }
  bool type(std::string_view id, std::string_view text) { return ui_.type_into(id, text, drawer(), false, false); }
  // The labels of this frame between two headings.
  std::vector<std::string> lines_after(std::string_view heading, std::string_view kind = "label") {
    std::vector<std::string> lines;
    bool inside = false;
    for (const DumpItem& item : ui_.dump().items()) {
      if (item.kind == "heading") inside = item.label == heading;
      else if (inside && item.kind == kind) lines.push_back(item.label);
    }
    return lines;
  }
  // The requests of `method` to `target` so far.
  std::size_t count(std::string_view method, std::string_view target) {
    std::size_t n = 0;
    for (const RecordedRequest& r : agent_.requests()) n += r.method == method && r.target == target;
    return n;
  }
  std::vector<RecordedRequest> posts() {
    std::vector<RecordedRequest> found;
    for (auto& r : agent_.requests())
      if (r.method == "POST") found.push_back(r);
    return found;
  }

  ScriptedHttpServer agent_;
  ExtensionsPageState state_;
};

TEST_F(ExtensionsPage, TheRepliesAreReadByTheirRules) {
  agent_.answer_target("/api/extensions", ScriptedResponse::json(200, R"({
    "plugins": [{"id": "a", "description": 5, "name": "Named A"}, {"id": "b", "name": "Named B"},
                {"name": "no id", "description": "Described"}, {"id": "d"}],
    "workflows": [{"id": "wf1"}, {"name": "no id"}, "wf2", 7],
    "mcp_packs": [{"file": "tools.yaml"}, {"file": 3}, {}],
    "plugin_settings": {"stored_require_signed": true, "stored_market_url": " http://m/ "}})"));
  agent_.answer_target("/api/plugins/trusted-keys", ScriptedResponse::json(200, R"({"stored": ["k1", 3, null, "k2"]})"));
  frame();
  EXPECT_EQ(lines_after(text("agent-config-ext-market")),
            (std::vector<std::string>{"a", "", "b", "Named B", "", "Described", "d", "", "id / URL"}));
  EXPECT_EQ(lines_after(text("agent-config-ext-workflows")),
            (std::vector<std::string>{"· wf1", "· wf2", text("agent-config-ext-url-path")}));
  const std::vector<std::string> packs = lines_after(text("agent-config-ext-mcp-pack"));
  ASSERT_GE(packs.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(packs.begin(), packs.begin() + 4),
            (std::vector<std::string>{"· tools.yaml", "· ?", "· ?", text("agent-config-ext-url-path")}));
  EXPECT_EQ(packs[4], localized_text_args(true, "agent-config-ext-trusted-keys-path", {{"path", "—"}}));
  const std::vector<std::string> keys = lines_after(text("agent-config-ext-trusted-keys"));
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 2), (std::vector<std::string>{"k1", "k2"}));
  // The stored settings fill the edit values once.
  EXPECT_TRUE(state_.ext_require_signed);
  EXPECT_EQ(state_.ext_market_url, " http://m/ ");
  EXPECT_TRUE(state_.ext_settings_loaded);
  state_.ext_market_url = "edited";
  ASSERT_TRUE(click("ext_refresh"));
  EXPECT_EQ(state_.ext_market_url, "edited");
  EXPECT_EQ(count("GET", "/api/extensions"), 2u);
}

TEST_F(ExtensionsPage, AnOverviewWithoutSettingsOrListsShowsOnlyTheRows) {
  agent_.answer_target("/api/extensions", ScriptedResponse::json(200, R"({"plugins": "none"})"));
  agent_.answer_target("/api/plugins/trusted-keys", ScriptedResponse::json(200, R"({"stored": []})"));
  frame();
  EXPECT_EQ(lines_after(text("agent-config-ext-market")), (std::vector<std::string>{"id / URL"}));
  EXPECT_EQ(lines_after(text("agent-config-ext-workflows")), (std::vector<std::string>{text("agent-config-ext-url-path")}));
  EXPECT_EQ(lines_after(text("agent-config-ext-mcp-pack")), (std::vector<std::string>{text("agent-config-ext-url-path")}));
  EXPECT_FALSE(state_.ext_settings_loaded);
  EXPECT_FALSE(state_.ext_require_signed);
  EXPECT_EQ(state_.ext_market_url, "");
}

TEST_F(ExtensionsPage, AFailedFetchSaysSoAndLeavesTheListsOut) {
  agent_.answer_target("/api/extensions", ScriptedResponse::json(500, R"({"error":"down"})"));
  agent_.answer_target("/api/plugins/trusted-keys", ScriptedResponse::json(200, R"({"stored": ["k1"]})"));
  frame();
  EXPECT_FALSE(state_.ext_overview.has_value());
  EXPECT_FALSE(state_.ext_status.empty());
  EXPECT_NE(ui_.find(state_.ext_status), nullptr);
  EXPECT_EQ(ui_.find(text("agent-config-ext-market")), nullptr);
  EXPECT_NE(ui_.find("ex_save_settings"), nullptr);
  EXPECT_NE(ui_.find("trusted_key"), nullptr);
  EXPECT_NE(ui_.find("k1"), nullptr);
}

TEST_F(ExtensionsPage, BlankInputsSendNothingAndSourcesGoTrimmed) {
  agent_.answer_target("/api/extensions", ScriptedResponse::json(200, R"({"plugins": [], "workflows": [], "mcp_packs": []})"));
  agent_.answer_target("/api/plugins/trusted-keys", ScriptedResponse::json(200, R"({"stored": []})"));
  agent_.answer_target("/api/plugins/settings", ScriptedResponse::json(200, R"({"ok": true})"));
  agent_.answer_target("/api/plugins/install", ScriptedResponse::json(200, R"({"ok": true, "message": "installed"})"));
  agent_.answer_body(R"("action":"add")", ScriptedResponse::json(200, R"({"ok": false, "error": "期望 32 字节，实际 1"})"));
  frame();
  for (const char* field : {"ex_plug", "ex_wf", "ex_mcp_pack", "trusted_key"}) {
    SCOPED_TRACE(field);
    ASSERT_TRUE(type(field, "   "));
    ASSERT_TRUE(click(std::string(field) == "trusted_key" ? "trusted_key_add" : std::string(field) + "_install"));
  }
  EXPECT_TRUE(posts().empty());

  ASSERT_TRUE(type("ex_plug", "  market-id  "));
  ASSERT_TRUE(click("ex_plug_install"));
  ASSERT_EQ(posts().size(), 1u);
  EXPECT_EQ(json::parse(posts()[0].body), json({{"id", "market-id"}}));
  EXPECT_EQ(state_.ext_status, "installed");
  EXPECT_EQ(state_.ext_plugin_source, "  market-id  ");

  ASSERT_TRUE(type("ex_market", "  http://127.0.0.1:1/index  "));
  ASSERT_TRUE(click("ex_require_signed"));
  ASSERT_TRUE(click("ex_save_settings"));
  ASSERT_EQ(posts().size(), 2u);
  EXPECT_EQ(json::parse(posts()[1].body), json({{"require_signed", true}, {"market_url", "http://127.0.0.1:1/index"}}));
  EXPECT_EQ(state_.ext_status, text("agent-config-ext-settings-saved"));
  EXPECT_EQ(state_.ext_market_url, "  http://127.0.0.1:1/index  ");

  // A refused key: the input is emptied, the refusal shown and the list read again.
  const std::size_t before = count("GET", "/api/plugins/trusted-keys");
  ASSERT_TRUE(type("trusted_key", " ab "));
  ASSERT_TRUE(click("trusted_key_add"));
  EXPECT_EQ(json::parse(posts().back().body), json({{"action", "add"}, {"key", "ab"}}));
  EXPECT_EQ(state_.ext_status, "期望 32 字节，实际 1");
  EXPECT_EQ(state_.ext_new_key, "");
  EXPECT_GT(count("GET", "/api/plugins/trusted-keys"), before);
}

}  // namespace
}  // namespace zelt::panel
