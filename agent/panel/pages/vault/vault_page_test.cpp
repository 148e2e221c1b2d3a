#include "agent/panel/pages/vault/vault_page.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/pages/vault/vault_requests.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::panel {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
using testing::HeadlessUi;

// The Vault page in headless frames against a scripted agent, which records the bodies the page
// sends. (The page against the real agent is the integration test's.)
class VaultPage : public ::testing::Test {
 protected:
  VaultPage() {
    app_.settings.agent_port = agent_.port();
    app_.client = agent_client_from_settings(app_.settings);
  }
  void list(const json& entries) {
    agent_.answer_target("/api/vault", ScriptedResponse::json(200, json{{"entries", entries}}.dump()));
  }
  HeadlessUi::Draw drawer() {
    return [this] { draw_vault_page(app_); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  std::string text(std::string_view key) { return localized_text(true, key); }
  std::vector<http::testing::RecordedRequest> requests_to(std::string_view target) {
    std::vector<http::testing::RecordedRequest> found;
    for (auto& r : agent_.requests())
      if (r.target == target) found.push_back(r);
    return found;
  }
  json last_body(std::string_view target) {
    const auto found = requests_to(target);
    return found.empty() ? json() : json::parse(found.back().body);
  }

  ScriptedHttpServer agent_;
  HeadlessUi ui_;
  PanelApp app_;
};

TEST(VaultGenerator, TheLengthTextIsReadAsAnUnsigned64BitNumberOrZero) {
  const struct {
    const char* typed;
    std::uint64_t sent;
  } cases[] = {{" 24 ", 24},  {"+20", 20},  {"-5", 0}, {"abc", 0}, {"", 0}, {"+", 0}, {"-", 0},
               {"99999999999999999999", 0}, {"18446744073709551615", UINT64_MAX}, {"1 6", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(generator_length(c.typed), c.sent);
  }
}

TEST_F(VaultPage, AGeneratedPasswordFillsTheFormAndIsSavedAsGeneratedUnderAiCategory) {
  agent_.answer_target("/api/vault/generate", ScriptedResponse::json(200, R"({"ok":true,"value":"Gen-Pass-123"})"));
  agent_.push_for_target("/api/vault/add", ScriptedResponse::json(200, R"({"ok":true,"id":"v1","created":true})"));
  agent_.push_for_target("/api/vault/add", ScriptedResponse::json(200, R"({"ok":true,"id":"v2","created":true})"));
  agent_.push_for_target("/api/vault/add", ScriptedResponse::json(200, R"({"ok":true,"id":"v2"})"));
  list(json::array());
  frame();
  ASSERT_TRUE(click("vault_generator_section"));
  ASSERT_TRUE(ui_.type_into("vault_gen_length", " 24 ", drawer()));
  ASSERT_TRUE(click("vault_gen_symbols"));
  ASSERT_TRUE(click("vault_generate"));
  EXPECT_EQ(last_body("/api/vault/generate"),
            (json{{"length", 24}, {"uppercase", true}, {"lowercase", true}, {"digits", true}, {"symbols", false},
                  {"exclude_ambiguous", true}, {"purpose", ""}}));
  EXPECT_EQ(app_.vault.form_password, "Gen-Pass-123");
  EXPECT_TRUE(app_.vault.form_generated);
  EXPECT_EQ(HeadlessUi::clipboard(), "Gen-Pass-123");
  frame();
  EXPECT_NE(ui_.find(text("agent-Vault-render-generated-unsaved-copied-to-clipboard-press-save-to-store")), nullptr);

  ASSERT_TRUE(click("vault_form_save"));
  EXPECT_EQ(last_body("/api/vault/add"), (json{{"username", ""}, {"password", "Gen-Pass-123"}, {"note", ""},
                                               {"category", "AI 生成"}, {"kind", "generated"}}));
  EXPECT_EQ(app_.vault.vault_status, "✅ 已存入保险箱（v1）");
  EXPECT_EQ(app_.vault.form_password, "");
  EXPECT_FALSE(app_.vault.form_generated);

  // A typed password: its blanks trimmed, an empty category and the kind "manual".
  ASSERT_TRUE(ui_.type_into("vault_form_password", "  typed-secret  ", drawer()));
  ASSERT_TRUE(ui_.type_into("vault_form_username", " me@example.com ", drawer()));
  ASSERT_TRUE(click("vault_form_save"));
  EXPECT_EQ(last_body("/api/vault/add"), (json{{"username", "me@example.com"}, {"password", "typed-secret"},
                                               {"note", ""}, {"category", ""}, {"kind", "manual"}}));
  // The same value again: the agent keeps one entry and the form stays.
  ASSERT_TRUE(ui_.type_into("vault_form_password", "typed-secret", drawer()));
  ASSERT_TRUE(click("vault_form_save"));
  EXPECT_EQ(app_.vault.vault_status, "该值已存在（v2）——同值不允许有两条，用户名/备注已补写");
  EXPECT_EQ(app_.vault.form_password, "typed-secret");

  // Editing a generated password makes it typed again.
  ASSERT_TRUE(click("vault_generate"));
  ASSERT_TRUE(app_.vault.form_generated);
  ASSERT_TRUE(ui_.type_into("vault_form_password", "changed", drawer()));
  EXPECT_FALSE(app_.vault.form_generated);

  // A blank password sends nothing.
  const std::size_t adds = requests_to("/api/vault/add").size();
  ASSERT_TRUE(ui_.type_into("vault_form_password", "   ", drawer()));
  ASSERT_TRUE(click("vault_form_save"));
  EXPECT_EQ(requests_to("/api/vault/add").size(), adds);
  EXPECT_EQ(app_.vault.vault_status, text("agent-Vault-render-password-must-not-be-empty"));
}

TEST_F(VaultPage, GeneratorLengthsAsSent) {
  agent_.answer_target("/api/vault/generate", ScriptedResponse::json(200, R"({"ok":true,"error":""})"));
  list(json::array());
  frame();
  ASSERT_TRUE(click("vault_generator_section"));
  for (const char* typed : {"+20", "-5", "letters", "", "99999999999999999999"}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(ui_.type_into("vault_gen_length", typed, drawer()));
    ASSERT_TRUE(click("vault_generate"));
    EXPECT_EQ(last_body("/api/vault/generate")["length"], std::string_view(typed) == "+20" ? 20 : 0);
    // A reply without a value shows its error text, here empty.
    EXPECT_EQ(app_.vault.vault_status, "");
  }
}

TEST_F(VaultPage, AFailedLoadShowsItsErrorInRedAndTheNextFrameTriesAgain) {
  agent_.push_for_target("/api/vault", ScriptedResponse::json(500, R"({"error":"boom"})"));
  agent_.answer_target("/api/vault", ScriptedResponse::json(200, R"({"items":[]})"));
  frame();
  ASSERT_NE(app_.vault.vault_load_error.find("500"), std::string::npos) << app_.vault.vault_load_error;
  const std::string shown = fmt::format("加载失败：{}（可点上方「刷新」重试）", app_.vault.vault_load_error);
  ASSERT_NE(ui_.find(shown), nullptr) << app_.vault.vault_load_error;
  EXPECT_EQ(ui_.find(shown)->state, "#FF0000");
  frame();
  EXPECT_EQ(ui_.find(shown), nullptr);
  // The list reply without `entries` is an empty list, not an error.
  EXPECT_NE(ui_.find(text("agent-Vault-render-empty-generated-or-detected-secrets-will-appear-here")), nullptr);
}

TEST_F(VaultPage, ValueRequestsCarryTheIdPercentEncodedAndDeletesTakeTwoPresses) {
  agent_.answer_target("/api/vault/value", ScriptedResponse::json(200, R"({"value":"plain"})"));
  agent_.answer_target("/api/vault/delete", ScriptedResponse::json(404, R"({"error":"gone"})"));
  agent_.answer_target("/api/vault/ai_usable", ScriptedResponse::json(200, R"({"ok":true})"));
  agent_.answer_target("/api/vault/category", ScriptedResponse::json(200, R"({"ok":true})"));
  list(json::array({json{{"id", "a&b=c d"}, {"kind", "manual"}}, json{{"id", "second"}}}));
  frame();
  ASSERT_TRUE(click("vault_copy_value_0"));
  EXPECT_EQ(requests_to("/api/vault/value?id=a%26b%3Dc%20d").size(), 1u);
  EXPECT_EQ(HeadlessUi::clipboard(), "plain");

  // Delete on A, then on B: only B waits, A shows no cancel button.
  ASSERT_TRUE(click("vault_delete_0"));
  frame();
  EXPECT_EQ(ui_.find("vault_delete_0")->label, text("agent-Vault-render-confirm-delete"));
  ASSERT_NE(ui_.find("vault_cancel_0"), nullptr);
  ASSERT_TRUE(click("vault_delete_1"));
  frame();
  EXPECT_EQ(ui_.find("vault_delete_0")->label, text("agent-Vault-render-delete"));
  EXPECT_EQ(ui_.find("vault_cancel_0"), nullptr);
  EXPECT_EQ(ui_.find("vault_delete_1")->label, text("agent-Vault-render-confirm-delete"));
  // The confirming press sends one request; the refusal is silent and the list reloads.
  const std::size_t loads = requests_to("/api/vault").size();
  ASSERT_TRUE(click("vault_delete_1"));
  EXPECT_EQ(requests_to("/api/vault/delete").size(), 1u);
  EXPECT_EQ(last_body("/api/vault/delete"), (json{{"id", "second"}}));
  EXPECT_EQ(app_.vault.vault_status, "");
  EXPECT_GT(requests_to("/api/vault").size(), loads);
  EXPECT_FALSE(app_.vault.vault_pending_delete);

  // A category goes as typed, blanks and all; the save button waits for a change.
  frame();
  EXPECT_EQ(ui_.find("vault_save_category_0")->state, "disabled");
  ASSERT_TRUE(ui_.type_into("vault_category_0", "  work  ", drawer()));
  ASSERT_TRUE(click("vault_save_category_0"));
  EXPECT_EQ(last_body("/api/vault/category"), (json{{"id", "a&b=c d"}, {"category", "  work  "}}));
  EXPECT_EQ(app_.vault.vault_status, "✅ 分类已保存");

  // The AI-use box sends "usable" and reloads silently.
  ASSERT_TRUE(click("vault_ai_usable_1"));
  EXPECT_EQ(last_body("/api/vault/ai_usable"), (json{{"id", "second"}, {"usable", true}}));
  EXPECT_EQ(app_.vault.vault_status, "✅ 分类已保存");
}

}  // namespace
}  // namespace zelt::panel
