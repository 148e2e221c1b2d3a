// The panel's work pages against a real `zelt-agent serve`, in headless frames drawn by the page
// host: keys generated into the data directory, the agent's task board, tasks created through the
// tasks API with their actions and an unfinished run, knowledge entries read back from the memory
// API, and project files listed, opened, edited and saved on disk.
#include <sys/stat.h>

#include <ctime>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/app/page_host.hpp"
#include "agent/panel/app/panel_app.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "agent/panel/ui/panel_text.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

class PanelWorkPages : public Serve {
 protected:
  // A server on a port of its own, with the admin token when `with_token`.
  void start_agent(bool with_token) {
    // The panel's own files (panel.json) go to the test's data directory too.
    data_env_.emplace("ZELT_DATA_DIR", data_dir().string());
    if (with_token) token_ = generated_admin_token();
    port_ = free_loopback_port();
    ASSERT_NO_FATAL_FAILURE(start({"--bind", "127.0.0.1:" + std::to_string(port_)}, base()));
    app_.settings.agent_port = port_;
    app_.settings.admin_token = token_;
    app_.client = panel::agent_client_from_settings(app_.settings);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void show(panel::PanelPage page) {
    app_.current_page = page;
    frame();
  }
  panel::testing::HeadlessUi::Draw drawer() {
    return [this] { panel::draw_page(app_); };
  }
  void frame() { ui_.frame(drawer()); }
  bool click(std::string_view id) { return ui_.click(id, drawer()); }
  bool type(std::string_view id, std::string_view text) { return ui_.type_into(id, text, drawer()); }
  static std::string text(std::string_view key) { return panel::localized_text(true, key); }
  bool shows(std::string_view label) const {
    for (const panel::DumpItem& item : ui_.dump().items())
      if (item.label == label) return true;
    return false;
  }
  json admin(const std::string& path, const json& posted = nullptr) {
    const http::Headers headers = {{"x-auth", token_}};
    const auto reply = posted.is_null() ? get(base() + path, headers) : post_json(base() + path, posted.dump(), headers);
    EXPECT_TRUE(reply);
    return reply ? json::parse(reply->body, nullptr, false) : json();
  }

  std::optional<ScopedEnv> data_env_;
  std::string token_;
  std::uint16_t port_ = 0;
  panel::PanelApp app_;
  panel::testing::HeadlessUi ui_;
};

TEST_F(PanelWorkPages, KeysAreGeneratedIntoTheDataDirectoryAndEveryCachedListLoadsAgain) {
  ASSERT_NO_FATAL_FAILURE(start_agent(false));
  show(panel::PanelPage::Keys);
  EXPECT_EQ(ui_.find("key_hosts")->value, "127.0.0.1,localhost");
  EXPECT_EQ(ui_.find("key_result"), nullptr);
  // Replies the pages hold, which a new key set drops.
  app_.board.board_reply = json{{"count", 99}};
  app_.tasks.tasks_reply = json::object();
  app_.knowledge.knowledge_reply = json::object();

  ASSERT_TRUE(type("key_hosts", " 127.0.0.1 , ,panel.example "));
  ASSERT_TRUE(click("generate_keys"));
  ASSERT_EQ(app_.keys.keys_status, text("agent-config-pages-generated"));
  const fs::path keys = data_dir() / "keys";
  const std::string tokens = read_all(keys / "tokens.env");
  const auto token_of = [&](const std::string& name) {
    const std::size_t at = tokens.find(name + "=");
    return at == std::string::npos ? std::string() : tokens.substr(at + name.size() + 1, tokens.find('\n', at) - at - name.size() - 1);
  };
  ASSERT_FALSE(token_of("ZELT_AGENT_TOKEN").empty()) << tokens;
  ASSERT_FALSE(token_of("ZELT_AGENT_ADMIN_TOKEN").empty()) << tokens;
  const std::string expected = panel::localized_text_args(true, "agent-config-pages-keys-dir", {{"path", keys.string()}}) +
                               "\nZELT_AGENT_TOKEN=" + token_of("ZELT_AGENT_TOKEN") +
                               "\nZELT_AGENT_ADMIN_TOKEN=" + token_of("ZELT_AGENT_ADMIN_TOKEN");
  EXPECT_EQ(app_.keys.key_result, expected);
  EXPECT_EQ(ui_.find("key_result")->value, expected);
  // The secrets are the owner's alone; the certificate is public.
  for (const char* name : {"tokens.env", "server.key"}) {
    struct stat info {};
    ASSERT_EQ(::stat((keys / name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
  }
  EXPECT_TRUE(fs::is_regular_file(keys / "server.pem"));
  // The certificate names the hosts as typed, trimmed, without the empty one.
  const RunResult san = run_program("/usr/bin/openssl", {"x509", "-in", (keys / "server.pem").string(), "-noout", "-ext",
                                                         "subjectAltName"});
  EXPECT_NE(san.out.find("DNS:panel.example"), std::string::npos) << san.out << san.err;
  EXPECT_NE(san.out.find("IP Address:127.0.0.1"), std::string::npos) << san.out << san.err;
  EXPECT_EQ(san.out.find("localhost"), std::string::npos) << san.out;
  // The tokens are not the panel's settings.
  EXPECT_TRUE(app_.settings.admin_token.empty());
  EXPECT_EQ(read_all(data_dir() / "panel.json").find(token_of("ZELT_AGENT_ADMIN_TOKEN")), std::string::npos);

  EXPECT_FALSE(app_.board.board_reply.has_value());
  EXPECT_FALSE(app_.tasks.tasks_reply.has_value());
  EXPECT_FALSE(app_.knowledge.knowledge_reply.has_value());
  show(panel::PanelPage::Board);
  ASSERT_TRUE(app_.board.board_reply.has_value()) << app_.board.board_status;
  EXPECT_NE(app_.board.board_reply->value("count", json()), 99);

  // A second generation without force: the agent refuses and says why.
  show(panel::PanelPage::Keys);
  ASSERT_TRUE(click("generate_keys"));
  EXPECT_EQ(app_.keys.keys_status, "Token 文件已存在：" + (keys / "tokens.env").string() + "（--force 覆盖）");
  EXPECT_EQ(app_.keys.key_result, expected);
  EXPECT_TRUE(shows(app_.keys.keys_status));
}

TEST_F(PanelWorkPages, ThePageHostDrawsItsSevenPagesAndAReconnectionKeepsOnlyTheVaultList) {
  ASSERT_NO_FATAL_FAILURE(start_agent(true));
  struct Page {
    panel::PanelPage page;
    const char* control;  // a control the page's body draws
  };
  for (const Page& p : {Page{panel::PanelPage::Chat, "chat_input"}, Page{panel::PanelPage::Keys, "generate_keys"}, Page{panel::PanelPage::Board, "board_refresh"},
                        Page{panel::PanelPage::Tasks, "tasks_refresh"},
                        Page{panel::PanelPage::Knowledge, "knowledge_refresh"},
                        Page{panel::PanelPage::Files, "files_browse"}, Page{panel::PanelPage::Vault, "vault_reload"}}) {
    SCOPED_TRACE(std::string(panel::page_name(p.page)));
    show(p.page);
    frame();
    EXPECT_NE(ui_.find(p.control), nullptr) << ui_.dump().to_json().dump();
  }
  ASSERT_TRUE(app_.board.board_reply && app_.tasks.tasks_reply && app_.knowledge.knowledge_reply);
  ASSERT_TRUE(app_.vault.vault_list.has_value()) << app_.vault.vault_load_error;

  // A change of connection: the board, tasks and knowledge lists go, the vault list stays (the
  // vault page reloads it on entry).
  panel::reconnect_agent(app_);
  EXPECT_FALSE(app_.board.board_reply.has_value());
  EXPECT_FALSE(app_.tasks.tasks_reply.has_value());
  EXPECT_FALSE(app_.knowledge.knowledge_reply.has_value());
  EXPECT_TRUE(app_.vault.vault_list.has_value());
}

TEST_F(PanelWorkPages, TheAgentsBoardIsDrawnAsSummaryAndColumns) {
  ASSERT_NO_FATAL_FAILURE(start_agent(true));
  show(panel::PanelPage::Board);
  ASSERT_TRUE(app_.board.board_reply.has_value()) << app_.board.board_status;
  const json& board = *app_.board.board_reply;
  const std::string count = board.contains("count") && board["count"].is_number_unsigned()
                                ? std::to_string(board["count"].get<std::uint64_t>())
                                : "0";
  const bool active = board.value("active", false);
  EXPECT_TRUE(shows(panel::localized_text_args(
      true, "agent-config-pages-board-summary",
      {{"count", count}, {"status", text(active ? "agent-config-pages-active" : "agent-config-pages-idle")}})))
      << board.dump();
  for (const char* key : {"agent-config-pages-col-pending", "agent-config-pages-active", "agent-config-pages-col-blocked",
                          "agent-config-pages-col-failed", "agent-config-pages-col-done", "agent-config-pages-col-obsolete"})
    EXPECT_TRUE(shows(text(key))) << key;
  EXPECT_TRUE(app_.board.board_status.empty()) << app_.board.board_status;
}

TEST_F(PanelWorkPages, TasksActOnTheAgentsTasksAndAnUnfinishedRunIsRunAgain) {
  // A task with a run that failed, written before the server starts.
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  json stopped = interval_task("stopped task", "report");
  stopped["id"] = "stopped";
  stopped["enabled"] = true;
  stopped["next_run_at"] = now + 86400;
  fs::create_directories(data_dir() / "ai" / "tasks" / "stopped");
  std::ofstream(data_dir() / "ai" / "tasks.json") << json{{"tasks", json::array({stopped})}}.dump();
  std::ofstream(data_dir() / "ai" / "tasks" / "stopped" / "run.json")
      << json{{"run_id", "run-1"},     {"task_id", "stopped"},     {"task_name", "stopped task"},
              {"status", "failed"},    {"trigger", "schedule"},    {"started_at", now - 100},
              {"updated_at", now - 90}, {"error", "model unreachable"}, {"pid", 0}, {"host", ""}}
             .dump();
  ASSERT_NO_FATAL_FAILURE(start_agent(true));
  json paused = interval_task("paused task", "report");
  const json created = admin("/api/tasks", {{"action", "create"}, {"task", paused}});
  ASSERT_EQ(created.value("ok", false), true) << created.dump();
  const std::string paused_id = created["id"];
  ASSERT_EQ(admin("/api/tasks", {{"action", "pause"}, {"id", paused_id}}).value("ok", false), true);

  show(panel::PanelPage::Tasks);
  ASSERT_TRUE(app_.tasks.tasks_reply.has_value()) << app_.tasks.tasks_status;
  const json reply = *app_.tasks.tasks_reply;
  ASSERT_EQ(reply["tasks"].size(), 2u) << reply.dump();
  // The cards in the agent's order; each one's mark and buttons.
  std::size_t stopped_card = reply["tasks"][0]["id"] == "stopped" ? 0 : 1;
  std::size_t paused_card = 1 - stopped_card;
  const auto salt = [](const char* action, std::size_t card) { return std::string("task_") + action + "_" + std::to_string(card); };
  EXPECT_NE(ui_.find(salt("pause", stopped_card)), nullptr);
  EXPECT_EQ(ui_.find(salt("resume", stopped_card)), nullptr);
  EXPECT_NE(ui_.find(salt("resume", paused_card)), nullptr);
  EXPECT_EQ(ui_.find(salt("pause", paused_card)), nullptr);
  std::vector<std::string> marks;
  for (const panel::DumpItem& item : ui_.dump().items())
    if (item.label == "✅" || item.label == "⏸") marks.push_back(item.label);
  EXPECT_EQ(marks, (std::vector<std::string>{stopped_card == 0 ? "✅" : "⏸", stopped_card == 0 ? "⏸" : "✅"}));
  // The meta line writes `next_run_at` as JSON: the agent's number as it is.
  EXPECT_TRUE(shows(panel::localized_text_args(true, "agent-config-pages-task-meta",
                                               {{"id", "stopped"},
                                                {"agent", "assistant"},
                                                {"next", reply["tasks"][stopped_card]["next_run_at"].dump()}})))
      << reply.dump();

  // The unfinished run, under the recovery heading with its error.
  EXPECT_TRUE(shows(text("agent-config-pages-run-recovery"))) << reply["runs"].dump();
  EXPECT_TRUE(shows("stopped task · failed"));
  EXPECT_TRUE(shows("model unreachable"));
  ASSERT_TRUE(click("run_resume_0"));
  EXPECT_EQ(app_.tasks.tasks_status, text("agent-config-pages-queued"));
  EXPECT_TRUE(fs::exists(data_dir() / "ai" / "tasks" / "scheduler.wake"));

  // Each button's action and its outcome text, read back from the agent's store.
  const auto stored = [&](const std::string& id) {
    const json file = json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
    for (const json& t : file["tasks"])
      if (t.value("id", "") == id) return t;
    return json();
  };
  struct Step {
    std::string salt;
    const char* outcome;
    std::function<bool()> stored_as;
  };
  const std::vector<Step> steps = {
      {salt("resume", paused_card), "agent-config-pages-resumed", [&] { return !stored(paused_id).value("paused", true); }},
      {salt("pause", paused_card), "agent-config-pages-paused", [&] { return stored(paused_id).value("paused", false); }},
      {salt("toggle", paused_card), "agent-config-pages-toggled", [&] { return !stored(paused_id).value("enabled", true); }},
      {salt("run", stopped_card), "agent-config-pages-queued", [] { return true; }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.salt);
    frame();
    ASSERT_TRUE(click(step.salt)) << step.salt;
    EXPECT_EQ(app_.tasks.tasks_status, text(step.outcome));
    EXPECT_TRUE(step.stored_as()) << read_all(data_dir() / "ai" / "tasks.json");
  }
  // Cancel of a task that is not running: the agent's refusal is the outcome.
  frame();
  ASSERT_TRUE(click(salt("cancel", stopped_card)));
  EXPECT_EQ(app_.tasks.tasks_status, admin("/api/tasks", {{"action", "cancel"}, {"id", "stopped"}}).value("error", "?"));
  // A disabled task shows the pause mark and has no pause or resume.
  frame();
  EXPECT_EQ(ui_.find(salt("pause", paused_card)), nullptr);
  EXPECT_EQ(ui_.find(salt("resume", paused_card)), nullptr);

  // The agent stopped: the refresh finds no list, the error is shown, and each frame asks again.
  const auto [code, out] = interrupt();
  ASSERT_EQ(code, 0) << out;
  ASSERT_TRUE(click("tasks_refresh"));
  EXPECT_FALSE(app_.tasks.tasks_reply.has_value());
  const std::string error = app_.tasks.tasks_status;
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error, text("agent-config-pages-toggled"));
  EXPECT_TRUE(shows(error));
  EXPECT_EQ(ui_.find(salt("run", 0)), nullptr);
  app_.tasks.tasks_status.clear();
  frame();
  EXPECT_EQ(app_.tasks.tasks_status, error);
}

TEST_F(PanelWorkPages, KnowledgeIsAddedEditedAndDeletedThroughTheMemoryApi) {
  ASSERT_NO_FATAL_FAILURE(start_agent(true));
  show(panel::PanelPage::Knowledge);
  ASSERT_TRUE(app_.knowledge.knowledge_reply.has_value()) << app_.knowledge.knowledge_status;
  const std::size_t entries_before = admin("/api/memory/knowledge?limit=200").value("entries", json::array()).size();

  // A blank summary sends nothing and keeps what was typed.
  ASSERT_TRUE(type("knowledge_summary", "   "));
  ASSERT_TRUE(type("knowledge_detail", "kept"));
  ASSERT_TRUE(click("knowledge_add"));
  EXPECT_EQ(app_.knowledge.knowledge_new_detail, "kept");
  EXPECT_EQ(admin("/api/memory/knowledge?limit=200")["entries"].size(), entries_before);

  ASSERT_TRUE(type("knowledge_summary", " a "));
  ASSERT_TRUE(type("knowledge_detail", " b "));
  ASSERT_TRUE(click("knowledge_add"));
  EXPECT_EQ(app_.knowledge.knowledge_status, text("agent-config-pages-knowledge-added"));
  EXPECT_EQ(app_.knowledge.knowledge_new_summary, "");
  EXPECT_EQ(app_.knowledge.knowledge_new_detail, "");
  json entries = admin("/api/memory/knowledge?limit=200")["entries"];
  ASSERT_EQ(entries.size(), entries_before + 1) << entries.dump();
  json added;
  for (const json& e : entries)
    if (e.value("summary", "") == "a") added = e;
  ASSERT_TRUE(added.is_object()) << entries.dump();
  EXPECT_EQ(added.value("detail", ""), "b");
  EXPECT_EQ(added.value("source_agent", ""), "panel");
  EXPECT_DOUBLE_EQ(added.value("importance", 0.0), 0.65);
  const std::int64_t id = added["id"];
  frame();
  EXPECT_TRUE(shows("#" + std::to_string(id) + " a"));
  EXPECT_TRUE(shows("b"));

  // Edit mode: an empty summary stays in it and sends nothing.
  std::size_t card = 0;
  for (std::size_t i = 0; i < app_.knowledge.knowledge_reply->at("entries").size(); ++i)
    if (app_.knowledge.knowledge_reply->at("entries")[i].value("id", 0) == id) card = i;
  const std::string n = std::to_string(card);
  ASSERT_TRUE(click("knowledge_edit_" + n));
  EXPECT_EQ(app_.knowledge.knowledge_editing, id);
  EXPECT_EQ(ui_.find("knowledge_edit_summary_" + n)->value, "a");
  ASSERT_TRUE(type("knowledge_edit_summary_" + n, "  "));
  ASSERT_TRUE(click("knowledge_save_" + n));
  EXPECT_EQ(app_.knowledge.knowledge_editing, id);
  EXPECT_EQ(app_.knowledge.knowledge_status, text("agent-config-pages-knowledge-added"));

  ASSERT_TRUE(type("knowledge_edit_summary_" + n, " changed "));
  ASSERT_TRUE(type("knowledge_edit_detail_" + n, " more "));
  ASSERT_TRUE(click("knowledge_save_" + n));
  EXPECT_EQ(app_.knowledge.knowledge_status, text("agent-config-pages-knowledge-updated"));
  EXPECT_FALSE(app_.knowledge.knowledge_editing.has_value());
  entries = admin("/api/memory/knowledge?limit=200")["entries"];
  json updated;
  for (const json& e : entries)
    if (e.value("id", 0) == id) updated = e;
  EXPECT_EQ(updated.value("summary", ""), "changed") << entries.dump();
  EXPECT_EQ(updated.value("detail", ""), "more");
  // Sent without an importance, the entry keeps its own.
  EXPECT_DOUBLE_EQ(updated.value("importance", 0.0), 0.65);
  frame();
  EXPECT_TRUE(shows("#" + std::to_string(id) + " changed"));

  ASSERT_TRUE(click("knowledge_delete_" + n));
  EXPECT_EQ(app_.knowledge.knowledge_status, text("agent-config-pages-knowledge-deleted"));
  EXPECT_EQ(admin("/api/memory/knowledge?limit=200")["entries"].size(), entries_before);
  frame();
  EXPECT_FALSE(shows("#" + std::to_string(id) + " changed"));
}

TEST_F(PanelWorkPages, ProjectFilesAreBrowsedOpenedAndSavedThroughTheAgent) {
  const fs::path project = data_dir().parent_path() / (data_dir().filename().string() + "-project");
  fs::create_directories(project / "src");
  write_file(project / "README.md", "hello\n");
  write_file(project / "src" / "main.cpp", "int main() {}\n");
  write_file(project / "gone.txt", "removed before it is opened");
  ASSERT_EQ(run({"config", "set", "project_root", project.string()}).exit_code, 0);
  ASSERT_NO_FATAL_FAILURE(start_agent(true));

  show(panel::PanelPage::Files);
  // Nothing is asked before the browse button.
  EXPECT_EQ(ui_.find("files_parent"), nullptr);
  EXPECT_EQ(ui_.find("file_content")->value, "");
  ASSERT_TRUE(click("files_browse"));
  EXPECT_EQ(app_.files.files_folder, project.string()) << app_.files.files_status;
  const auto row = [&](const std::string& label) -> std::string {
    for (const panel::DumpItem& item : ui_.dump().items())
      if (item.kind == "selectable" && item.label == label) return item.id;
    return {};
  };
  ASSERT_FALSE(row("📁 src").empty()) << ui_.dump().to_json().dump();
  ASSERT_FALSE(row("📄 README.md").empty());

  ASSERT_TRUE(click(row("📁 src")));
  EXPECT_EQ(app_.files.files_folder, (project / "src").string());
  frame();
  ASSERT_FALSE(row("📄 main.cpp").empty());
  // Up to the project, and beyond its top the agent lists the project again.
  ASSERT_TRUE(click("files_parent"));
  EXPECT_EQ(app_.files.files_folder, project.string());
  ASSERT_TRUE(click("files_parent"));
  EXPECT_EQ(app_.files.files_folder, project.string());
  frame();

  // A file row fills the path and opens the file.
  ASSERT_TRUE(click(row("📄 README.md")));
  EXPECT_EQ(app_.files.files_path, (project / "README.md").string());
  EXPECT_EQ(app_.files.files_content, "hello\n");
  EXPECT_EQ(app_.files.files_status, text("agent-config-pages-loaded"));
  frame();
  EXPECT_EQ(ui_.find("file_content")->value, "hello\n");
  ASSERT_TRUE(ui_.type_into("file_content", "edited in the panel", drawer(), false, false));
  frame();
  ASSERT_TRUE(click("files_save"));
  EXPECT_EQ(app_.files.files_status, text("agent-config-pages-saved"));
  EXPECT_EQ(read_all(project / "README.md"), app_.files.files_content);
  EXPECT_NE(app_.files.files_content.find("edited in the panel"), std::string::npos) << app_.files.files_content;

  // A file row whose file cannot be read still fills the path; the agent's error is the status.
  fs::remove(project / "gone.txt");
  const std::string content = app_.files.files_content;
  ASSERT_TRUE(click(row("📄 gone.txt")));
  EXPECT_EQ(app_.files.files_path, (project / "gone.txt").string());
  EXPECT_FALSE(app_.files.files_status.empty());
  EXPECT_NE(app_.files.files_status, text("agent-config-pages-loaded"));
  EXPECT_EQ(app_.files.files_content, content);

  // The open row reads the path typed; a path outside the project is the agent's to refuse.
  ASSERT_TRUE(type("file_path", (project / "README.md").string()));
  ASSERT_TRUE(click("files_open"));
  EXPECT_EQ(app_.files.files_content, read_all(project / "README.md"));
  ASSERT_TRUE(type("file_path", "/etc/hostname"));
  ASSERT_TRUE(click("files_save"));
  EXPECT_NE(app_.files.files_status, text("agent-config-pages-saved"));
}

}  // namespace
}  // namespace zelt::testing
