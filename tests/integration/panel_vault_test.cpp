// The panel's Vault page against real `zelt-agent serve` processes, in headless frames: secrets
// typed and generated through the form and listed with their info lines, the copy, show and hide
// controls, the entry editors, the two-step delete, and the backup, restore, merge, password
// export and import through files the test's own dialogs choose.
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/pages/vault/vault_model.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
using panel::testing::HeadlessUi;

class PanelVaultPage : public Serve {
 protected:
  void SetUp() override {
    token_ = generated_admin_token();
    port_ = free_loopback_port();
    start({"--bind", "127.0.0.1:" + std::to_string(port_)}, "http://127.0.0.1:" + std::to_string(port_));
    app_.settings.agent_port = port_;
    app_.settings.admin_token = token_;
    app_.client = panel::agent_client_from_settings(app_.settings);
    app_.current_page = panel::PanelPage::Vault;
    // The dialogs answer with the paths the test puts here (none: cancelled).
    app_.vault.save_dialog = [this](const std::string& name) -> Result<std::optional<std::string>> {
      proposed_ = name;
      return save_to_;
    };
    app_.vault.open_dialog = [this]() -> Result<std::optional<std::string>> { return open_from_; };
  }
  HeadlessUi::Draw drawer() {
    return [this] { panel::draw_page(app_); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  bool type(std::string_view id, std::string_view text) { return ui_.type_into(id, text, drawer()); }
  std::string text(std::string_view key) { return panel::localized_text(true, key); }
  // The agent's own list.
  std::vector<json> agent_entries() {
    auto list = panel::api_get_json(app_.client, "/api/vault");
    EXPECT_TRUE(list) << list.error().message;
    return list ? panel::vault_reply_entries(*list) : std::vector<json>{};
  }
  // The row index of the entry whose username is `username` in the last frame's list.
  std::size_t row_of(std::string_view username) {
    for (std::size_t i = 0;; ++i) {
      const auto* field = ui_.find("vault_username_" + std::to_string(i));
      if (field == nullptr) break;
      if (field->value == username) return i;
    }
    ADD_FAILURE() << "no row for " << username << " among " << json(agent_entries()).dump();
    return 999;
  }
  std::string row(std::string_view what, std::size_t index) {
    return "vault_" + std::string(what) + "_" + std::to_string(index);
  }
  // Saves a typed secret through the form.
  void add_typed(const std::string& password, const std::string& username) {
    ASSERT_TRUE(type("vault_form_password", password));
    ASSERT_TRUE(type("vault_form_username", username));
    ASSERT_TRUE(click("vault_form_save"));
    ASSERT_TRUE(app_.vault.vault_status.starts_with("✅ 已存入保险箱（")) << app_.vault.vault_status;
  }

  std::string token_;
  std::uint16_t port_ = 0;
  panel::PanelApp app_;
  HeadlessUi ui_;
  std::optional<std::string> save_to_, open_from_;
  std::string proposed_;
};

TEST_F(PanelVaultPage, TypedAndGeneratedSecretsAreListedCopiedShownAndEdited) {
  frame();
  EXPECT_NE(ui_.find(text("agent-Vault-render-empty-generated-or-detected-secrets-will-appear-here")), nullptr);

  ASSERT_TRUE(click("vault_generator_section"));
  ASSERT_TRUE(type("vault_gen_length", " 24 "));
  ASSERT_TRUE(click("vault_generate"));
  const std::string generated = app_.vault.form_password;
  ASSERT_EQ(generated.size(), 24u) << app_.vault.vault_status;
  EXPECT_EQ(HeadlessUi::clipboard(), generated);
  ASSERT_TRUE(type("vault_form_username", "robot"));
  ASSERT_TRUE(click("vault_form_save"));
  ASSERT_TRUE(app_.vault.vault_status.starts_with("✅ 已存入保险箱（")) << app_.vault.vault_status;
  add_typed("typed-secret-1", "alice");
  // The same value again keeps one entry and fills in the note it lacked.
  ASSERT_TRUE(type("vault_form_password", "typed-secret-1"));
  ASSERT_TRUE(type("vault_form_note", "second save"));
  ASSERT_TRUE(click("vault_form_save"));
  EXPECT_TRUE(app_.vault.vault_status.starts_with("该值已存在（")) << app_.vault.vault_status;
  EXPECT_TRUE(app_.vault.vault_status.ends_with("）——同值不允许有两条，用户名/备注已补写")) << app_.vault.vault_status;

  // The form's saves do not reload; the reload button does.
  ASSERT_TRUE(click("vault_reload"));
  frame();
  const std::vector<json> stored = agent_entries();
  ASSERT_EQ(stored.size(), 2u);
  std::string typed_id, generated_id;
  for (const json& e : stored) {
    (e["kind"] == "generated" ? generated_id : typed_id) = e["id"].get<std::string>();
    if (e["kind"] == "generated") {
      EXPECT_EQ(e["category"], "AI 生成");
    } else {
      EXPECT_EQ(e["category"], "");
    }
  }
  const std::size_t typed = row_of("alice");
  const std::size_t robot = row_of("robot");
  // The info lines: kind, source, creation date, usage.
  for (const json& e : stored) {
    const std::string line = fmt::format("{} · {} · {} · {}", panel::vault_kind_label(e["kind"].get<std::string>(), true),
                                         e["source"].get<std::string>(),
                                         panel::vault_date_text(e["created_at"].get<std::string>()),
                                         text("agent-Vault-render-never-used"));
    EXPECT_NE(ui_.find(line), nullptr) << line;
  }
  EXPECT_NE(ui_.find(panel::vault_reference_text(typed_id)), nullptr);
  // The chips: All, AI, Uncategorized and the one category.
  EXPECT_EQ(ui_.find("vault_chip_all")->label, text("agent-Vault-render-all") + " (2)");
  EXPECT_EQ(ui_.find("vault_chip_uncategorized")->label, text("agent-Vault-render-uncategorized") + " (1)");
  EXPECT_EQ(ui_.find("vault_chip_0")->label, "AI 生成 (1)");

  ASSERT_TRUE(click(row("copy_ref", typed)));
  EXPECT_EQ(HeadlessUi::clipboard(), "{{secret:" + typed_id + "}}");
  ASSERT_TRUE(click(row("copy_value", robot)));
  EXPECT_EQ(HeadlessUi::clipboard(), generated);
  ASSERT_TRUE(click(row("copy_username", typed)));
  EXPECT_EQ(HeadlessUi::clipboard(), "alice");
  EXPECT_EQ(ui_.find(row("note", typed))->value, "second save");

  // Show: the value from the next frame on; a reload forgets it and keeps "🙈".
  ASSERT_TRUE(click(row("show", typed)));
  frame();
  EXPECT_NE(ui_.find("typed-secret-1"), nullptr);
  EXPECT_EQ(ui_.find(row("show", typed))->label, "🙈");
  ASSERT_TRUE(click("vault_reload"));
  frame();
  EXPECT_EQ(ui_.find("typed-secret-1"), nullptr);
  EXPECT_EQ(ui_.find(row("show", typed))->label, "🙈");
  ASSERT_TRUE(click(row("show", typed)));
  frame();
  EXPECT_EQ(ui_.find(row("show", typed))->label, "👁");

  // Username, category (its blanks kept) and note.
  ASSERT_TRUE(type(row("username", typed), "bob"));
  ASSERT_TRUE(click(row("save_username", typed)));
  EXPECT_EQ(app_.vault.vault_status, "✅ 用户名已保存");
  ASSERT_TRUE(type(row("category", typed), "  work  "));
  ASSERT_TRUE(click(row("save_category", typed)));
  EXPECT_EQ(app_.vault.vault_status, "✅ 分类已保存");
  ASSERT_TRUE(type(row("note", typed), "the note"));
  ASSERT_TRUE(click(row("save_note", typed)));
  EXPECT_EQ(app_.vault.vault_status, "✅ 备注已保存");
  frame();
  for (const json& e : agent_entries()) {
    if (e["id"] != typed_id) continue;
    EXPECT_EQ(e["username"], "bob");
    // The panel sends the blanks (the page test sees the body); the agent keeps the trimmed word.
    EXPECT_EQ(e["category"], "work");
    EXPECT_EQ(e["note"], "the note");
  }
  // The reload brought the saved texts, so the save buttons wait for the next change.
  EXPECT_EQ(ui_.find(row("save_username", row_of("bob")))->state, "disabled");
  EXPECT_EQ(ui_.find("vault_chip_1")->label, "work (1)");

  // The AI-use box reloads silently.
  const std::size_t typed_row = row_of("bob");
  ASSERT_TRUE(click(row("ai_usable", typed_row)));
  frame();
  for (const json& e : agent_entries()) {
    if (e["id"] == typed_id) {
      EXPECT_EQ(e["ai_usable"], true);
    }
  }
  EXPECT_EQ(ui_.find("vault_chip_ai")->label, "🤖 " + text("agent-Vault-render-a-i") + " (2)");

  // Filter by the category, then delete its entry: the filter falls back to All.
  ASSERT_TRUE(click("vault_chip_1"));
  frame();
  ASSERT_EQ(ui_.find("vault_username_1"), nullptr);
  ASSERT_TRUE(click(row("delete", 0)));
  ASSERT_TRUE(click(row("delete", 0)));
  frame();
  EXPECT_EQ(agent_entries().size(), 1u);
  EXPECT_EQ(app_.vault.vault_filter, panel::VaultFilter{panel::VaultFilterAll{}});
  EXPECT_EQ(ui_.find("vault_username_0")->value, "robot");
}

TEST_F(PanelVaultPage, BackupRestoreMergeExportAndImportGoThroughFiles) {
  frame();
  ASSERT_TRUE(click("vault_backup_section"));
  add_typed("first-secret", "one");
  add_typed("second-secret", "two");
  ASSERT_TRUE(click("vault_reload"));
  frame();
  ASSERT_EQ(agent_entries().size(), 2u);

  // Backup: the agent's file name proposed, the content written owner-only.
  const fs::path backup = data_dir().parent_path() / (data_dir().filename().string() + "-vault-backup.json");
  save_to_ = backup.string();
  ASSERT_TRUE(click("vault_backup"));
  EXPECT_EQ(app_.vault.vault_status, "✅ 已备份到 " + backup.string());
  EXPECT_TRUE(proposed_.starts_with("vault-backup-")) << proposed_;
  struct stat info {};
  ASSERT_EQ(::stat(backup.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Delete one; restore takes two presses, and the list shows it again after a reload.
  ASSERT_TRUE(click(row("delete", row_of("one"))));
  ASSERT_TRUE(click(row("delete", row_of("one"))));
  frame();
  ASSERT_EQ(agent_entries().size(), 1u);
  open_from_ = backup.string();
  ASSERT_TRUE(click("vault_restore"));
  EXPECT_TRUE(app_.vault.vault_restore_armed);
  frame();
  EXPECT_EQ(ui_.find("vault_restore")->label, text("agent-Vault-render-confirm-pre-restore-bak-first"));
  ASSERT_EQ(agent_entries().size(), 1u);
  ASSERT_TRUE(click("vault_restore"));
  EXPECT_EQ(app_.vault.vault_status, "✅ 已还原 2 条");
  frame();
  EXPECT_EQ(ui_.find("vault_username_1"), nullptr);  // not before the reload
  ASSERT_TRUE(click("vault_reload"));
  frame();
  EXPECT_NE(ui_.find("vault_username_1"), nullptr);
  // A merge of the same backup adds nothing new.
  ASSERT_TRUE(click("vault_merge"));
  EXPECT_EQ(app_.vault.vault_status, "✅ 合并完成：新并入 0 条");

  // A file that is not UTF-8.
  const fs::path binary = data_dir().parent_path() / (data_dir().filename().string() + "-binary.json");
  std::ofstream(binary, std::ios::binary) << std::string("\xff\xfe\x00z", 4);
  open_from_ = binary.string();
  const std::size_t requests_before = agent_entries().size();
  ASSERT_TRUE(click("vault_merge"));
  EXPECT_TRUE(app_.vault.vault_status.starts_with("❌ 读取失败: ")) << app_.vault.vault_status;
  EXPECT_EQ(agent_entries().size(), requests_before);

  // The export: too short, mismatched, then 8 characters of which 4 Chinese.
  ASSERT_TRUE(type("vault_export_password", "1234567"));
  ASSERT_TRUE(type("vault_export_confirm", "1234567"));
  ASSERT_TRUE(click("vault_export"));
  EXPECT_EQ(app_.vault.vault_status,
            "❌ " + text("agent-Vault-render-export-password-must-be-at-least8-characters"));
  ASSERT_TRUE(type("vault_export_password", "保险箱密ab12"));
  ASSERT_TRUE(type("vault_export_confirm", ""));
  ASSERT_TRUE(click("vault_export"));
  EXPECT_EQ(app_.vault.vault_status, "❌ " + text("agent-Vault-render-the-two-passwords-do-not-match"));
  ASSERT_TRUE(type("vault_export_confirm", "保险箱密ab12"));
  // A cancelled save dialog keeps both fields.
  save_to_.reset();
  app_.vault.vault_status.clear();
  ASSERT_TRUE(click("vault_export"));
  EXPECT_EQ(app_.vault.vault_status, "");
  EXPECT_EQ(app_.vault.vault_export_password, "保险箱密ab12");
  EXPECT_EQ(app_.vault.vault_export_confirm, "保险箱密ab12");
  const fs::path exported = data_dir().parent_path() / (data_dir().filename().string() + "-vault-export.json");
  save_to_ = exported.string();
  ASSERT_TRUE(click("vault_export"));
  EXPECT_EQ(app_.vault.vault_status, "✅ 已导出到 " + exported.string());
  EXPECT_EQ(app_.vault.vault_export_password, "");
  EXPECT_EQ(app_.vault.vault_export_confirm, "");
  ASSERT_EQ(::stat(exported.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // Import into a second agent with a data directory of its own.
  const fs::path second_dir = data_dir().parent_path() / (data_dir().filename().string() + "-second");
  fs::create_directories(second_dir);
  const std::uint16_t second_port = free_loopback_port();
  auto second = launch_serve({"--bind", "127.0.0.1:" + std::to_string(second_port)}, second_dir / "serve.out",
                             {"/usr/bin/env", "ZELT_DATA_DIR=" + second_dir.string(), "ZELT_AGENT_ADMIN_TOKEN=" + token_,
                              "XDG_CONFIG_HOME=" + (second_dir / "config-home").string()});
  ASSERT_TRUE(second);
  ASSERT_TRUE(answers("http://127.0.0.1:" + std::to_string(second_port))) << read_all(second_dir / "serve.out");
  app_.settings.agent_port = second_port;
  app_.client = panel::agent_client_from_settings(app_.settings);
  app_.vault.vault_reload_requested = true;
  frame();
  ASSERT_TRUE(agent_entries().empty());
  open_from_ = exported.string();
  ASSERT_TRUE(type("vault_import_password", "保险箱密ab12"));
  ASSERT_TRUE(click("vault_import"));
  EXPECT_EQ(app_.vault.vault_status, "✅ 已导入 2 条");
  EXPECT_EQ(app_.vault.vault_import_password, "");
  EXPECT_EQ(agent_entries().size(), 2u);
  ASSERT_TRUE(second->send_signal(SIGINT));
  EXPECT_TRUE(second->wait(std::chrono::seconds(60)));
}

}  // namespace
}  // namespace zelt::testing
