// The work pages in headless frames against a scripted agent: the replies a real agent does not
// give (wrong types, missing members, odd ids), the bodies the pages send, and an agent that does
// not answer.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agent/panel/api/agent_client.hpp"
#include "agent/panel/app/panel_settings.hpp"
#include "agent/panel/pages/board_page.hpp"
#include "agent/panel/pages/files_page.hpp"
#include "agent/panel/pages/keys_page.hpp"
#include "agent/panel/pages/knowledge_page.hpp"
#include "agent/panel/pages/tasks_page.hpp"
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

class WorkPages : public ::testing::Test {
 protected:
  WorkPages() {
    PanelSettings settings;
    settings.agent_port = agent_.port();
    client_ = agent_client_from_settings(settings);
  }
  void frame(const HeadlessUi::Draw& draw) { ui_.frame(draw); }
  static std::string text(std::string_view key) { return localized_text(true, key); }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const DumpItem& item : ui_.dump().items())
      if (item.kind == "label" || item.kind == "heading" || item.kind == "hint") out.push_back(item.label);
    return out;
  }
  bool shows(std::string_view label) const {
    for (const std::string& l : labels())
      if (l == label) return true;
    return false;
  }
  std::vector<http::testing::RecordedRequest> requests_to(std::string_view path) const {
    std::vector<http::testing::RecordedRequest> out;
    for (auto& r : agent_.requests())
      if (r.target.starts_with(path)) out.push_back(r);
    return out;
  }

  ScriptedHttpServer agent_;
  HeadlessUi ui_;
  AgentClient client_;
};

// ---- Keys

TEST_F(WorkPages, KeysSendTheTrimmedHostsInTheCompactBodyAndShowTheReplysLines) {
  EXPECT_EQ(split_key_hosts(" a , ,b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(split_key_hosts(" , "), std::vector<std::string>{});

  const std::string dir_line = localized_text_args(true, "agent-config-pages-keys-dir", {{"path", "/k"}});
  const std::string no_dir_line = localized_text_args(true, "agent-config-pages-keys-dir", {{"path", ""}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"ok":true,"dir":"/k","api_token":"A","admin_token":"B"})",
       dir_line + "\nZELT_AGENT_TOKEN=A\nZELT_AGENT_ADMIN_TOKEN=B"},
      // No `dir`: the folder line with an empty path; an empty admin token: no admin line.
      {R"({"ok":true,"api_token":"A","admin_token":""})", no_dir_line + "\nZELT_AGENT_TOKEN=A"},
      // An empty API token still gives its line.
      {R"({"ok":true,"dir":"/k","api_token":""})", dir_line + "\nZELT_AGENT_TOKEN="},
      {R"({"ok":true,"dir":7,"api_token":null,"admin_token":5})", no_dir_line},
  };
  KeysPageState state;
  state.keys_hosts = " a , ,b";
  state.keys_mtls = true;
  const auto draw = [&] { (void)draw_keys_page(client_, true, state); };
  for (const auto& [reply, result] : cases) {
    SCOPED_TRACE(reply);
    agent_.push(ScriptedResponse::json(200, reply));
    frame(draw);
    ASSERT_TRUE(ui_.click("generate_keys", draw));
    EXPECT_EQ(state.keys_status, text("agent-config-pages-generated"));
    EXPECT_EQ(state.key_result, result);
    EXPECT_EQ(ui_.find("key_result")->value, result);
  }
  const auto sent = requests_to("/api/keys/generate");
  ASSERT_EQ(sent.size(), cases.size());
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].body,
            R"({"api_token_only":false,"tokens_only":false,"tls_only":false,"mtls":true,"force":false,"hosts":["a","b"]})");
}

TEST_F(WorkPages, AFailedGenerationShowsItsErrorAndKeepsTheLastResult) {
  KeysPageState state;
  state.key_result = "earlier";
  bool generated = false;
  const auto draw = [&] { generated = draw_keys_page(client_, true, state) || generated; };
  frame(draw);
  // The status line is drawn while still empty; the result box only with a result.
  EXPECT_TRUE(shows(""));
  agent_.push(ScriptedResponse::json(400, R"({"ok":false,"error":"Token 文件已存在"})"));
  ASSERT_TRUE(ui_.click("generate_keys", draw));
  EXPECT_EQ(state.keys_status, "Token 文件已存在");
  EXPECT_EQ(state.key_result, "earlier");
  EXPECT_TRUE(shows("Token 文件已存在"));
  EXPECT_FALSE(generated);
}

// ---- Board

TEST_F(WorkPages, TheBoardTakesDefaultsForWhatItCannotRead) {
  struct Case {
    const char* reply;
    const char* count;
    bool active;
    std::vector<std::string> items;  // the item lines in column order
  };
  const std::vector<Case> cases = {
      {"{}", "0", false, {}},
      {R"({"count":-3,"active":"yes"})", "0", false, {}},
      {R"({"count":2.5,"active":true})", "0", true, {}},
      {R"({"count":7,"columns":{"pending":[{"title":null,"id":"a1"},{"id":"a1"},{}],
           "in_progress":[{"title":"t","assigned_to":"","reason":""}],
           "done":[{"title":"d","assigned_to":"ann","reason":"finished"}],
           "blocked":"not a list","cancelled":[{"title":"never shown"}]}})",
       "7", false, {"?", "a1", "?", "t", "d", "ann", "finished"}},
  };
  const std::vector<std::string> titles = {text("agent-config-pages-col-pending"), text("agent-config-pages-active"),
                                           text("agent-config-pages-col-blocked"), text("agent-config-pages-col-failed"),
                                           text("agent-config-pages-col-done"), text("agent-config-pages-col-obsolete")};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    BoardPageState state;
    agent_.push(ScriptedResponse::json(200, c.reply));
    frame([&] { draw_board_page(client_, true, state); });
    const std::string status = text(c.active ? "agent-config-pages-active" : "agent-config-pages-idle");
    std::vector<std::string> expected = {text("agent-config-pages-board-title"),
                                         localized_text_args(true, "agent-config-pages-board-summary",
                                                             {{"count", c.count}, {"status", status}})};
    // Each column's title, then its items' lines.
    std::size_t next = 0;
    const std::vector<std::size_t> per_column = c.items.empty() ? std::vector<std::size_t>{0, 0, 0, 0, 0, 0}
                                                                : std::vector<std::size_t>{3, 1, 0, 0, 3, 0};
    for (std::size_t col = 0; col < titles.size(); ++col) {
      expected.push_back(titles[col]);
      for (std::size_t i = 0; i < per_column[col]; ++i) expected.push_back(c.items[next++]);
    }
    EXPECT_EQ(labels(), expected);
  }
}

TEST_F(WorkPages, TheColumnsStandSideBySideAtLeast180Wide) {
  BoardPageState state;
  agent_.push(ScriptedResponse::json(200, R"({"columns":{"pending":[{"title":"first"},{"title":"second"}]}})"));
  const auto draw = [&] { draw_board_page(client_, true, state); };
  frame(draw);
  frame(draw);
  const DumpItem* pending = ui_.find(text("agent-config-pages-col-pending"));
  const DumpItem* active = ui_.find(text("agent-config-pages-active"));
  const DumpItem* obsolete = ui_.find(text("agent-config-pages-col-obsolete"));
  ASSERT_TRUE(pending && active && obsolete);
  EXPECT_EQ(pending->rect.y, active->rect.y);
  EXPECT_EQ(pending->rect.y, obsolete->rect.y);
  EXPECT_GE(active->rect.x - pending->rect.x, 180.0f);
  EXPECT_GE(obsolete->rect.x - pending->rect.x, 5 * 180.0f);
  EXPECT_GT(ui_.find("second")->rect.y, ui_.find("first")->rect.y);
  // Kept until refresh: the script is empty, so a second load would fail.
  frame(draw);
  EXPECT_TRUE(state.board_status.empty()) << state.board_status;
  EXPECT_EQ(requests_to("/api/task-board").size(), 1u);
}

TEST_F(WorkPages, AnOldBoardStaysUntilRefreshAndAFailureRepeatsEveryFrame) {
  BoardPageState state;
  agent_.push(ScriptedResponse::json(200, R"({"count":1,"columns":{"done":[{"title":"old item"}]}})"));
  const auto draw = [&] { draw_board_page(client_, true, state); };
  frame(draw);
  agent_.push(ScriptedResponse::json(200, R"({"count":2,"columns":{"done":[{"title":"new item"}]}})"));
  frame(draw);
  EXPECT_TRUE(shows("old item"));
  ASSERT_TRUE(ui_.click("board_refresh", draw));
  EXPECT_TRUE(shows("new item"));
  EXPECT_FALSE(shows("old item"));

  // An agent that answers 500 to everything: no summary, the error, a new request every frame.
  ASSERT_TRUE(ui_.click("board_refresh", draw));
  const std::size_t before = requests_to("/api/task-board").size();
  frame(draw);
  frame(draw);
  EXPECT_EQ(requests_to("/api/task-board").size(), before + 2);
  EXPECT_FALSE(state.board_reply.has_value());
  EXPECT_FALSE(state.board_status.empty());
  EXPECT_TRUE(shows(state.board_status));
  EXPECT_FALSE(shows(text("agent-config-pages-col-done")));
}

// ---- Tasks

TEST_F(WorkPages, TasksWithAnAgentThatIsDownShowTheErrorAndTryEachFrame) {
  PanelSettings settings;
  settings.agent_port = http::testing::closed_loopback_port();
  const AgentClient down = agent_client_from_settings(settings);
  TasksPageState state;
  const auto draw = [&] { draw_tasks_page(down, true, state); };
  frame(draw);
  ASSERT_FALSE(state.tasks_status.empty());
  EXPECT_FALSE(state.tasks_reply.has_value());
  EXPECT_EQ(labels(), (std::vector<std::string>{text("agent-config-pages-tasks-title"),
                                                text("agent-config-pages-tasks-hint"), state.tasks_status}));
  state.tasks_status.clear();
  frame(draw);
  EXPECT_FALSE(state.tasks_status.empty());
}

TEST_F(WorkPages, TaskCardsAndRunsReadTheirDefaults) {
  TasksPageState state;
  agent_.push(ScriptedResponse::json(200, R"({
    "tasks":[{"id":"t1","enabled":false,"paused":true,"agent_id":"coder","next_run_at":"2025-01-01"},
             {"name":"no id","enabled":true,"paused":false,"next_run_at":null},
             {"id":"t3","enabled":true,"paused":true}, "not an object"],
    "runs":[{"task_id":"r1","status":"completed"},{"task_id":"r2","status":7,"error":"boom"},{"task_name":"named"}]})"));
  const auto draw = [&] { draw_tasks_page(client_, true, state); };
  frame(draw);
  const auto meta = [](const char* id, const char* agent, const char* next) {
    return localized_text_args(true, "agent-config-pages-task-meta", {{"id", id}, {"agent", agent}, {"next", next}});
  };
  EXPECT_EQ(labels(), (std::vector<std::string>{
                          text("agent-config-pages-tasks-title"), text("agent-config-pages-run-recovery"),
                          "r2 · ?", "boom", "named · ?",
                          "⏸", "t1", meta("t1", "coder", "\"2025-01-01\""),
                          "✅", "no id", meta("", "—", "null"),
                          "⏸", "t3", meta("t3", "—", "—"),
                          "⏸", "", meta("", "—", "—"),
                          text("agent-config-pages-tasks-hint")}));
  // A disabled task has neither pause nor resume; a paused one resume; a running one pause.
  EXPECT_EQ(ui_.find("task_pause_0"), nullptr);
  EXPECT_EQ(ui_.find("task_resume_0"), nullptr);
  EXPECT_NE(ui_.find("task_pause_1"), nullptr);
  EXPECT_NE(ui_.find("task_resume_2"), nullptr);
  EXPECT_EQ(ui_.find("task_pause_2"), nullptr);
  for (const char* salt : {"toggle", "cancel", "run"}) EXPECT_NE(ui_.find(std::string("task_") + salt + "_0"), nullptr);

  // The task without an id sends an empty one; the run of a run without a task id too.
  agent_.push(ScriptedResponse::json(200, R"({"ok":false,"error":"Missing id"})"));
  agent_.push(ScriptedResponse::json(200, R"({"tasks":[]})"));
  ASSERT_TRUE(ui_.click("task_run_1", draw));
  const auto posted = agent_.requests();
  ASSERT_GE(posted.size(), 2u);
  EXPECT_EQ(json::parse(posted[1].body), (json{{"action", "run"}, {"id", ""}}));
  EXPECT_EQ(state.tasks_status, "Missing id");
  EXPECT_EQ(requests_to("/api/tasks").size(), 3u);  // the list, the action, the list again
}

// ---- Knowledge

TEST_F(WorkPages, KnowledgeIdsThatAreNotIntegersCountAsZero) {
  struct Case {
    json entry;
    std::int64_t id;
  };
  for (const Case& c : {Case{json::object(), 0}, Case{{{"id", "5"}}, 0}, Case{{{"id", 1.5}}, 0},
                        Case{{{"id", 18446744073709551615u}}, 0}, Case{{{"id", -4}}, -4}, Case{{{"id", 42}}, 42}}) {
    SCOPED_TRACE(c.entry.dump());
    EXPECT_EQ(knowledge_entry_id(c.entry), c.id);
  }

  KnowledgePageState state;
  agent_.push(ScriptedResponse::json(
      200, R"({"entries":[{"summary":"no id","detail":""},{"id":"x","summary":"string id","detail":"d"},{"id":1.5,"summary":"fraction"}]})"));
  const auto draw = [&] { draw_knowledge_page(client_, true, state); };
  frame(draw);
  EXPECT_TRUE(shows("#0 no id"));
  EXPECT_TRUE(shows("#0 string id"));
  EXPECT_TRUE(shows("#0 fraction"));
  EXPECT_TRUE(shows("d"));
  // Editing id 0 opens every entry with id 0; the buffers are the clicked entry's.
  ASSERT_TRUE(ui_.click("knowledge_edit_1", draw));
  EXPECT_EQ(state.knowledge_editing, 0);
  EXPECT_EQ(state.knowledge_edit_summary, "string id");
  EXPECT_EQ(state.knowledge_edit_detail, "d");
  for (int i = 0; i < 3; ++i) EXPECT_NE(ui_.find("knowledge_save_" + std::to_string(i)), nullptr) << i;
  // The update goes with id 0 and `importance` null.
  agent_.push(ScriptedResponse::json(200, R"({"ok":true})"));
  agent_.push(ScriptedResponse::json(200, R"({"entries":[]})"));
  ASSERT_TRUE(ui_.click("knowledge_save_2", draw));
  const auto updates = requests_to("/api/memory/knowledge/update");
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(json::parse(updates[0].body),
            (json{{"id", 0}, {"summary", "string id"}, {"detail", "d"}, {"importance", nullptr}}));
  EXPECT_FALSE(state.knowledge_editing.has_value());
}

// ---- Files

TEST_F(WorkPages, AFileEntryWithoutANameShowsItsIconAlone) {
  FilesPageState state;
  agent_.push(ScriptedResponse::json(
      200, R"({"path":"/p","entries":[{"path":"/p/x","is_dir":false},{"name":"sub","path":"/p/sub","is_dir":"yes"},7]})"));
  const auto draw = [&] { draw_files_page(client_, true, state); };
  frame(draw);
  EXPECT_EQ(ui_.find("files_listing"), nullptr);
  ASSERT_TRUE(ui_.click("files_browse", draw));
  // The first listing asks for the agent's own folder, with an empty path.
  EXPECT_EQ(requests_to("/api/files").at(0).target, "/api/files?path=");
  EXPECT_EQ(state.files_folder, "/p");
  ASSERT_NE(ui_.find("files_entry_0"), nullptr);
  EXPECT_EQ(ui_.find("files_entry_0")->label, "📄 ");
  // "is_dir" that is not the boolean true is a file; an element that is not an object too.
  EXPECT_EQ(ui_.find("files_entry_1")->label, "📄 sub");
  EXPECT_EQ(ui_.find("files_entry_2")->label, "📄 ");

  // A listing reply that is JSON but no listing: no folder, no entries, no error.
  agent_.push(ScriptedResponse::json(403, R"({"error":"outside the project"})"));
  ASSERT_TRUE(ui_.click("files_browse", draw));
  EXPECT_EQ(state.files_folder, "");
  EXPECT_TRUE(state.files_entries.empty());
  EXPECT_EQ(state.files_status, "");
  EXPECT_EQ(ui_.find("files_parent"), nullptr);
}

}  // namespace
}  // namespace zelt::panel
