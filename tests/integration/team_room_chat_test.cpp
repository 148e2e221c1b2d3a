// A Telegram chat of an organisation channel through the real `zelt-agent serve`, against a
// loopback Bot API and a scripted model: its messages are logged in the team's lobby, "/room"
// answers the team's status line, "/bind <item>" moves the chat into the work item's room where
// its next message is logged, and "/approve <id>" of a task call waiting for the chat answers at
// once and sends the outcome later; a task the chat's turn schedules names the chat as the source
// of its approvals; the model setting the bound item done through the organisation tool pushes the
// item's notice to the chat.
#include <algorithm>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/work_item_flow.hpp"
#include "ai/agent_org/work_item_store.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using http::testing::ScriptedResponse;
using nlohmann::json;

class TeamRoomChat : public Serve {
 protected:
  void SetUp() override {
    Serve::SetUp();
    const auto ok = ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":9}})");
    for (const char* method : {"/sendChatAction", "/setMyCommands", "/sendMessage", "/editMessageText", "/deleteMessage"})
      bot_api_.answer_target(method, ok);
    ScriptedResponse idle = ScriptedResponse::json(200, R"({"ok":true,"result":[]})");
    idle.before_head.push_back(http::testing::Pause{std::chrono::milliseconds(200)});
    bot_api_.answer_target("/getUpdates", idle);
    extra_env_["ZELT_TELEGRAM_API_BASE"] = bot_api_.url("");

    project_ = fs::canonical(project_dir_.path());
    const auto made = agent_org::init_org(project_, "software-factory");
    ASSERT_TRUE(made) << made.error();
    const fs::path org_file = project_ / ".zelt-agent/org/software-factory/org.json";
    json org = json::parse(read_all(org_file));
    org["channels"] = json::array({{{"id", "tg"}, {"im_sources", {"telegram:42"}}, {"mode", "open"}}});
    std::ofstream(org_file) << org.dump(2);
    coordinator_ = org.value("coordinator", "");

    const json profiles = json::array({{{"id", "up"}, {"name", "Upstream"}, {"base_url", upstream_.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                        {"api_key", "sk-test"}, {"model", "gpt-4o-mini"}, {"enabled", true}, {"priority", 0}}});
    const std::vector<std::pair<std::string, std::string>> settings = {
        {"enabled", "true"},          {"api_profiles", profiles.dump()},  {"active_api_id", "up"},
        {"prompt_language", "zh"},    {"task.intent_classifier.mode", "off"}, {"telegram_bot_token", "123:tok"},
        {"telegram_dm_pairing", "false"}, {"project_root", project_.string()}};
    for (const auto& [key, value] : settings) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::string log_text() const { return read_all(data_dir() / "logs" / "zelt-agent.log"); }
  // The chat talks as the coordinator: its role may use every tool.
  void let_the_coordinator_use_every_tool() const {
    const fs::path org_file = project_ / ".zelt-agent/org/software-factory/org.json";
    json org = json::parse(read_all(org_file));
    for (json& role : org["roles"])
      if (role.value("id", "") == coordinator_) role["tools"] = json::array();
    std::ofstream(org_file) << org.dump(2);
  }
  fs::path room_log(const std::string& room) const {
    return project_ / ".zelt-agent/org/software-factory/rooms" / (room + ".jsonl");
  }

  // Chat 42 says `text` in the next poll; gives back the texts of the replies that follow, once
  // `replies` of them were sent.
  std::vector<std::string> say(const std::string& text, std::size_t replies = 1) {
    const std::size_t before = sent_texts().size();
    const json update = {{"update_id", next_update_++},
                         {"message", {{"chat", {{"id", 42}, {"type", "private"}}}, {"from", {{"id", 42}}},
                                      {"text", text}, {"date", std::time(nullptr)}}}};
    bot_api_.push_for_target("/getUpdates", ScriptedResponse::json(200, json{{"ok", true}, {"result", {update}}}.dump()));
    EXPECT_TRUE(eventually([&] { return sent_texts().size() >= before + replies; })) << text << "\n" << log_text();
    const auto all = sent_texts();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end()};
  }
  std::vector<std::string> sent_texts() const {
    std::vector<std::string> texts;
    for (const auto& request : bot_api_.requests())
      if (request.target == "/bot123:tok/sendMessage") {
        const json body = json::parse(request.body, nullptr, false);
        if (body.is_object() && body.value("chat_id", 0) == 42) texts.push_back(body.value("text", ""));
      }
    return texts;
  }
  // The (kind, text) of each event of a room log.
  std::vector<std::pair<std::string, std::string>> events(const std::string& room) const {
    std::vector<std::pair<std::string, std::string>> found;
    std::istringstream lines(read_all(room_log(room)));
    for (std::string line; std::getline(lines, line);) {
      const json event = json::parse(line, nullptr, false);
      if (event.is_object()) found.emplace_back(event.value("kind", ""), event.value("text", ""));
    }
    return found;
  }

  http::testing::ScriptedHttpServer upstream_;
  http::testing::ScriptedHttpServer bot_api_;
  TempDir project_dir_;
  fs::path project_;
  std::string coordinator_;
  std::int64_t next_update_ = 900;
};

TEST_F(TeamRoomChat, AChannelsChatTalksInTheLobbyBindsToAnItemAndApprovesAWaitingCall) {
  const auto item = agent_org::create_work_item_basic(project_, "software-factory", "Ship the page", "a page",
                                                      coordinator_, "", "");
  ASSERT_TRUE(item) << item.error();
  const auto now = static_cast<std::int64_t>(std::time(nullptr));
  fs::create_directories(data_dir() / "ai" / "tasks");
  std::ofstream(data_dir() / "ai" / "tasks.json")
      << json{{"tasks", json::array({{{"id", "settled"},
                                      {"name", "task settled"},
                                      {"agent_id", "no-such-agent"},
                                      {"prompt", "report"},
                                      {"interval_minutes", 60},
                                      {"schedule", {{"kind", "interval"}, {"minutes", 60}}},
                                      {"last_run_at", nullptr},
                                      {"next_run_at", now + 86400},
                                      {"enabled", false},
                                      {"triggers", json::array()}}})}}
             .dump(2);
  std::ofstream(data_dir() / "ai" / "tasks" / "pending_confirms.jsonl")
      << json{{"id", "c1"},         {"task_id", "settled"},  {"task_name", "task settled"},
              {"tool_name", "list_directory"}, {"args", {{"path", project_.string()}}},
              {"summary", "list the project"}, {"created_at", now}, {"expires_at", 0},
              {"approval_sources", {"telegram:42"}}}
             .dump()
      << "\n";
  upstream_.push(http::testing::text_reply("welcome"));
  upstream_.push(http::testing::text_reply("on it"));
  const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));

  // A message of the channel's chat is logged in the lobby and answered by the model.
  EXPECT_EQ(say("hello team"), std::vector<std::string>{"welcome"});
  EXPECT_EQ(events("lobby"), (std::vector<std::pair<std::string, std::string>>{{"message_in", "hello team"}}));

  const auto status = say("/room");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_EQ(status[0], "团队 software-factory · 频道 tg · mode=open · default_role=" + coordinator_ +
                           " · room=lobby · 未关闭工作项=1");

  // Bound to the item, the chat's next message goes into the item's room.
  const auto bound = say("/bind " + item->id);
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_TRUE(bound[0].starts_with("✅ 已绑定到团队 software-factory / 工作项 " + item->id)) << bound[0];
  EXPECT_EQ(say("next step"), std::vector<std::string>{"on it"});
  const auto room = events(item->id);
  ASSERT_GE(room.size(), 2u) << read_all(room_log(item->id));
  EXPECT_EQ(room.front().first, "bind");
  EXPECT_EQ(room.back(), (std::pair<std::string, std::string>{"message_in", "next step"}));
  EXPECT_EQ(events("lobby").size(), 1u);
  EXPECT_EQ(upstream_.requests().size(), 2u) << "commands never reach the model";

  // The chat sees the call waiting for it (the bullet is Telegram's rendering of the list).
  const auto pending = say("/pending");
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(pending[0].starts_with("待授权（1 项）：\n• <code>c1</code> · 任务「task settled」· 工具 <code>list_directory</code>"))
      << pending[0];

  // "/approve" answers at once; the worker sends the outcome once it ran the call. The worker
  // runs beside the reply's send, so the chat may see the two in either order.
  auto approved = say("/approve c1", 2);
  ASSERT_EQ(approved.size(), 2u) << log_text();
  const std::string received = "已收到批准（id <code>c1</code>），正在执行工具并续跑任务；结果会发回本聊天。";
  if (approved[1] == received) std::swap(approved[0], approved[1]);
  EXPECT_EQ(approved[0], received);
  // The call ran in the project: its listing follows the approval line.
  EXPECT_TRUE(approved[1].starts_with("✅ 已批准任务「task settled」的工具 <code>list_directory</code>。\n✅ 已批准并执行 "
                                      "<code>list_directory</code>。\n[dir] .zelt-agent"))
      << approved[1];
  EXPECT_TRUE(eventually([&] {
    const auto logged = events(item->id);
    return !logged.empty() && logged.back().first == "task_approval";
  })) << read_all(room_log(item->id));
  EXPECT_FALSE(fs::exists(data_dir() / "ai" / "tasks" / "pending_confirms.jsonl") &&
               read_all(data_dir() / "ai" / "tasks" / "pending_confirms.jsonl").find("\"c1\"") != std::string::npos)
      << "the approved call left the queue";
}

TEST_F(TeamRoomChat, TheModelSettingTheBoundItemDonePushesItsNoticeToTheChat) {
  let_the_coordinator_use_every_tool();
  const auto item = agent_org::create_work_item_basic(project_, "software-factory", "Ship the page", "a page",
                                                      coordinator_, "", "");
  ASSERT_TRUE(item) << item.error();
  upstream_.push(http::testing::tool_reply(
      "call_1", "agent_org",
      json{{"action", "update"}, {"id", item->id}, {"status", "done"}, {"note", "shipped"}, {"force", true}}.dump()));
  upstream_.push(http::testing::text_reply("closed"));
  const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));

  const auto bound = say("/bind " + item->id);
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_TRUE(bound[0].starts_with("✅ 已绑定到团队 software-factory / 工作项 " + item->id)) << bound[0];
  // The step summary, the notice and the model's answer reach the chat in no fixed order.
  (void)say("the page is live, close the item");

  // The status change reaches the item's room and, on its own thread, the channel's chat.
  const std::string notice = "✅ [software-factory/" + item->id + "] Ship the page → status · role=" + coordinator_;
  const auto has_notice = [&] {
    const auto texts = sent_texts();
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(notice); });
  };
  EXPECT_TRUE(eventually(has_notice)) << ::testing::PrintToString(sent_texts()) << log_text();
  EXPECT_TRUE(eventually([&] {
    const auto texts = sent_texts();
    return std::find(texts.begin(), texts.end(), "closed") != texts.end();
  })) << ::testing::PrintToString(sent_texts());
  const auto room = events(item->id);
  EXPECT_TRUE(std::any_of(room.begin(), room.end(), [&](const auto& e) {
    return e.first == "status" && e.second.starts_with(notice);
  })) << read_all(room_log(item->id));
  const auto saved = agent_org::load_work_item(project_, "software-factory", item->id);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->status, "done");
}

TEST_F(TeamRoomChat, ATaskTheChatSchedulesAsksThatChatForItsApprovals) {
  let_the_coordinator_use_every_tool();
  upstream_.push(http::testing::tool_reply(
      "call_1", "schedule_ai_task", json{{"name", "nightly"}, {"prompt", "report"}, {"interval_minutes", 60}}.dump()));
  upstream_.push(http::testing::text_reply("scheduled"));
  const std::string main = "http://127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", main.substr(7)}, main));
  // The chat is asked to confirm the call, and allows it.
  const auto asked = say("every hour please");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("schedule_ai_task"), std::string::npos) << asked[0];
  (void)say("1");
  EXPECT_TRUE(eventually([&] {
    const auto texts = sent_texts();
    return std::find(texts.begin(), texts.end(), "scheduled") != texts.end();
  })) << ::testing::PrintToString(sent_texts());
  const json tasks = json::parse(read_all(data_dir() / "ai" / "tasks.json"), nullptr, false);
  ASSERT_TRUE(tasks.is_object()) << read_all(data_dir() / "ai" / "tasks.json") << log_text();
  ASSERT_EQ(tasks["tasks"].size(), 1u) << tasks.dump();
  EXPECT_EQ(tasks["tasks"][0]["run_policy"]["approval_source"], "telegram:42") << tasks.dump();
}

}  // namespace
}  // namespace zelt::testing
