#include "agent/panel/pages/vault/vault_window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::panel {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
using testing::HeadlessUi;

std::string text(std::string_view key) { return localized_text(true, key); }

TEST(VaultWindowPlace, CentredOnTheMonitorElseAt120) {
  const struct {
    std::optional<std::pair<int, int>> monitor;
    std::pair<int, int> at;
  } cases[] = {{std::pair{1280, 1024}, {320, 202}},
               {std::pair{500, 800}, {0, 90}},
               {std::pair{1920, 600}, {640, 0}},
               {std::pair{0, 1024}, {120, 120}},
               {std::nullopt, {120, 120}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor ? c.monitor->first : -1);
    EXPECT_EQ(vault_window_position(c.monitor), c.at);
  }
}

// The window's body in headless frames over a state of the test's own, and the host's steps
// around it against a scripted agent.
class VaultWindow : public ::testing::Test {
 protected:
  VaultWindow() {
    app_.settings.agent_port = agent_.port();
    app_.client = agent_client_from_settings(app_.settings);
    state().window_entries = {json{{"id", "a"}, {"kind", "manual"}, {"category", "work"}, {"created_at", "1700000000"}},
                              json{{"id", "b"}, {"kind", "generated"}, {"category", "home"}, {"ai_usable", true}},
                              json{{"id", "c"}, {"kind", "Tool"}}};
  }
  VaultWindowState& state() { return app_.vault.window->state; }
  HeadlessUi::Draw drawer() {
    return [this] { draw_vault_window_body(true, state()); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }

  ScriptedHttpServer agent_;
  HeadlessUi ui_;
  PanelApp app_;
};

TEST_F(VaultWindow, ChipsCountAndFilterAndAVanishedCategoryFallsBackToAll) {
  frame();
  EXPECT_EQ(ui_.find("vault_window_chip_all")->label, text("agent-Vault-render-all") + " (3)");
  EXPECT_EQ(ui_.find("vault_window_chip_ai")->label, "🤖 " + text("agent-Vault-render-a-i") + " (1)");
  EXPECT_EQ(ui_.find("vault_window_chip_uncategorized")->label, text("agent-Vault-render-uncategorized") + " (1)");
  EXPECT_EQ(ui_.find("vault_window_chip_0")->label, "home (1)");
  EXPECT_EQ(ui_.find("vault_window_chip_1")->label, "work (1)");
  EXPECT_NE(ui_.find(text("agent-Vault-model-manual") + " · 2023-11-14 22:13 · work"), nullptr);
  EXPECT_NE(ui_.find("Tool · "), nullptr);

  ASSERT_TRUE(click("vault_window_chip_1"));
  frame();
  EXPECT_EQ(ui_.find("vault_window_chip_1")->state, "selected");
  EXPECT_NE(ui_.find("{{secret:a}}"), nullptr);
  EXPECT_EQ(ui_.find("{{secret:b}}"), nullptr);
  // The page's own filter is another.
  EXPECT_EQ(app_.vault.vault_filter, VaultFilter{VaultFilterAll{}});

  state().window_entries.erase(state().window_entries.begin());
  frame();
  EXPECT_EQ(state().window_filter, VaultFilter{VaultFilterAll{}});
  EXPECT_NE(ui_.find("{{secret:b}}"), nullptr);

  // Entries none of which passes: the chips stay, then the no-entries text.
  ASSERT_TRUE(click("vault_window_chip_ai"));
  state().window_entries[0]["ai_usable"] = false;
  frame();
  EXPECT_NE(ui_.find("vault_window_chip_all"), nullptr);
  EXPECT_NE(ui_.find(text("agent-Vault-render-no-entries-in-this-category")), nullptr);

  // A load error hides the list, old entries and all.
  state().window_load_error = "connection refused";
  frame();
  EXPECT_NE(ui_.find("加载失败：connection refused"), nullptr);
  EXPECT_EQ(ui_.find("加载失败：connection refused")->state, "#FF0000");
  EXPECT_EQ(ui_.find("vault_window_chip_all"), nullptr);
}

TEST_F(VaultWindow, CopyRevealAndHideGoThroughTheHost) {
  agent_.push_for_target("/api/vault/value?id=a", ScriptedResponse::json(200, R"({"value":"secret-a"})"));
  agent_.push_for_target("/api/vault/value?id=b", ScriptedResponse::json(200, R"({"value":"secret-b"})"));
  agent_.push_for_target("/api/vault/value?id=c", ScriptedResponse::json(404, R"({"error":"no"})"));
  app_.vault.vault_list = json{{"entries", state().window_entries}};
  frame();

  ASSERT_TRUE(click("vault_window_copy_ref_0"));
  EXPECT_EQ(HeadlessUi::clipboard(), "{{secret:a}}");
  EXPECT_EQ(state().window_status, "✅ " + text("agent-Vault-window-copied-to-clipboard"));

  // Copy value only queues; the host fetches and copies, and the window shows no plaintext.
  ASSERT_TRUE(click("vault_window_copy_value_1"));
  ASSERT_EQ(state().window_actions, (std::vector<VaultWindowAction>{VaultWindowCopyValue{"b"}}));
  sync_vault_window(app_);
  EXPECT_EQ(HeadlessUi::clipboard(), "secret-b");
  EXPECT_TRUE(state().window_actions.empty());

  // Reveal: the loading text until the host's fetch has filled the values.
  ASSERT_TRUE(click("vault_window_show_0"));
  frame();
  EXPECT_NE(ui_.find(text("agent-Vault-window-loading")), nullptr);
  EXPECT_EQ(ui_.find("vault_window_show_0")->label, "🙈");
  sync_vault_window(app_);  // fetches into the page's values
  EXPECT_EQ(app_.vault.vault_values["a"], "secret-a");
  sync_vault_window(app_);  // copies them into the window's
  frame();
  EXPECT_NE(ui_.find("secret-a"), nullptr);
  EXPECT_EQ(ui_.find(text("agent-Vault-window-loading")), nullptr);

  // Hide: neither value nor loading text from the next frame on, and the page forgets it too.
  ASSERT_TRUE(click("vault_window_show_0"));
  sync_vault_window(app_);
  frame();
  EXPECT_EQ(ui_.find("secret-a"), nullptr);
  EXPECT_EQ(ui_.find("vault_window_show_0")->label, "👁");
  EXPECT_FALSE(app_.vault.vault_values.contains("a"));
  EXPECT_FALSE(app_.vault.vault_shown.contains("a"));

  // A failed fetch: the error in the window's status and the entry still loading.
  ASSERT_TRUE(click("vault_window_show_2"));
  sync_vault_window(app_);
  EXPECT_TRUE(state().window_status.starts_with("❌ ")) << state().window_status;
  frame();
  EXPECT_NE(ui_.find(text("agent-Vault-window-loading")), nullptr);

  // Reload asks the page for its list.
  ASSERT_TRUE(click("vault_window_reload"));
  sync_vault_window(app_);
  EXPECT_TRUE(app_.vault.vault_reload_requested);
}

TEST_F(VaultWindow, OpeningClosingAndThePinReachTheAppAndTheSettings) {
  state().window_status = "old";
  request_vault_window(app_);
  EXPECT_TRUE(state().window_open);
  EXPECT_EQ(state().window_status, "");
  EXPECT_TRUE(app_.vault.vault_reload_requested);
  EXPECT_EQ(app_.chat_notice, text("agent-Window-host-vault-window-opened"));

  app_.settings.vault_window_pinned = true;
  state().window_pinned = true;
  frame();
  ASSERT_TRUE(click("vault_window_pinned"));
  EXPECT_FALSE(state().window_pinned);
  finish_vault_window_frame(app_);
  EXPECT_FALSE(app_.settings.vault_window_pinned);
  EXPECT_FALSE(load_panel_settings().vault_window_pinned);
  ASSERT_TRUE(click("vault_window_pinned"));
  finish_vault_window_frame(app_);
  EXPECT_TRUE(load_panel_settings().vault_window_pinned);

  state().window_close_requested = true;
  finish_vault_window_frame(app_);
  EXPECT_FALSE(state().window_open);
  EXPECT_FALSE(state().window_close_requested);
  EXPECT_EQ(app_.chat_notice, text("agent-Window-host-vault-window-closed"));
}

}  // namespace
}  // namespace zelt::panel
