// The conversation side bar and the log tails over HTTP, against real snapshot, index, journal
// and log files in the test's data directory.
#include "agent/server/web_api/conversation_routes.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "agent/server/web_api/log_routes.hpp"
#include "agent/server/web_api/web_api_server_test.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/session/active_conversation.hpp"
#include "ai/session/remote_runtime.hpp"
#include "log/log.hpp"

namespace zelt::web_api {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

conversation::ConversationMeta meta(std::string id, std::string agent, std::int64_t updated) {
  conversation::ConversationMeta m;
  m.id = std::move(id);
  m.title = "T " + m.id;
  m.agent_id = std::move(agent);
  m.updated_at = updated;
  m.turn_count = 1;
  return m;
}

class ConversationRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    fs::remove_all(conversation::conversations_dir());
    session::set_active_conversation(*session::remote_runtime(), "", "");
    {
      std::lock_guard lock(session::remote_runtime()->active_conversation.mu);
      session::remote_runtime()->active_conversation.value.reset();
    }
    start();
  }
  static void store(const conversation::ConversationMeta& m, std::vector<chat::UiMessage> ui = {}) {
    conversation::ConversationSnapshot s;
    s.meta = m;
    s.ui_messages = std::move(ui);
    ASSERT_TRUE(conversation::save_conversation_snapshot(s));
    conversation::merge_save({m});
  }
  json list(const std::string& query = "") const { return body_of(get("/api/conversations" + query)); }
  std::vector<std::string> listed_ids(const std::string& query = "") const {
    std::vector<std::string> ids;
    const json listed = list(query);
    for (const auto& c : listed["conversations"]) ids.push_back(c["id"]);
    return ids;
  }
};

TEST_F(ConversationRoutes, ListsAnAgentsConversationsNewestFirstWithTheirChannels) {
  store(meta("tg-1", "assistant", 10));
  store(meta("web-2", "assistant", 30));
  store(meta("wx-3", "assistant", 30));
  store(meta("local", "assistant", 5));
  store(meta("remote-9", "writer", 50));
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"web-2", "wx-3", "tg-1", "local"}));
  EXPECT_EQ(listed_ids("?agent=writer"), std::vector<std::string>{"remote-9"});
  EXPECT_TRUE(listed_ids("?agent=Writer").empty());
  EXPECT_TRUE(listed_ids("?agent=%20writer").empty());

  const json all = list();
  EXPECT_EQ(all["active_conversation"], nullptr);
  EXPECT_EQ(all["conversations"][0], json::parse(R"({"channel":"Web","current":false,"id":"web-2","project_root":"",
      "title":"T web-2","turn_count":1,"updated_at":30})"));
  const struct {
    std::string_view id;
    std::string_view label;
  } labels[] = {{"tg-1", "Telegram"}, {"wx-3", "个人微信"}, {"local", "本机"}};
  for (const auto& c : all["conversations"])
    for (const auto& l : labels)
      if (c["id"] == l.id) {
        EXPECT_EQ(c["channel"], l.label) << l.id;
      }

  // The remembered pair marks its conversation in its agent's list only.
  session::set_active_conversation(*session::remote_runtime(), "writer", "tg-1");
  const json marked = list();
  EXPECT_EQ(marked["active_conversation"], (json{{"agent_id", "writer"}, {"conversation_id", "tg-1"}}));
  for (const auto& c : marked["conversations"]) EXPECT_EQ(c["current"], false) << c;
  session::set_active_conversation(*session::remote_runtime(), "assistant", "tg-1");
  EXPECT_EQ(list()["conversations"][2]["current"], true);
}

TEST_F(ConversationRoutes, ShowsTheMessagesOfOneConversation) {
  chat::UiMessage user = chat::ui_text_message(chat::UiRole::User, "question");
  chat::UiMessage system = chat::ui_text_message(chat::UiRole::System, "hidden");
  chat::UiMessage ai = chat::ui_text_message(chat::UiRole::Assistant, "answer");
  ai.reasoning = "because";
  store(meta("c-1", "writer", 1), {user, system, ai});
  EXPECT_EQ(body_of(get("/api/conversation?id=c-1")), json::parse(R"({"agent_id":"writer","messages":[
      {"content":"question","reasoning":null,"role":"user"},{"content":"answer","reasoning":"because","role":"ai"}],
      "title":"T c-1"})"));
  const json empty = {{"messages", json::array()}};
  const json missing = {{"messages", json::array()}, {"error", "话题不存在"}};
  const struct {
    std::string query;
    json reply;
  } cases[] = {
      {"", empty},
      {"?id=", empty},
      {"?id=nope", missing},
      {"?id=../x", missing},
      {"?id=a.b", missing},
      {"?id=" + std::string(129, 'a'), missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(body_of(get("/api/conversation" + c.query)), c.reply);
  }
}

TEST_F(ConversationRoutes, NewAndDeleteKeepTheActiveConversation) {
  const json made = body_of(post("/api/conversation/new", {{"agent", 5}, {"title", "  A long title\nwith a line break and more words  "}}));
  ASSERT_TRUE(made.contains("id")) << made;
  EXPECT_EQ(made["agent_id"], "assistant");
  EXPECT_EQ(made["title"], "A long title with a line break…");
  EXPECT_EQ(list()["active_conversation"], (json{{"agent_id", "assistant"}, {"conversation_id", made["id"]}}));
  const json blank = body_of(post("/api/conversation/new", {{"agent", "   "}}));
  EXPECT_EQ(blank["agent_id"], "assistant");
  EXPECT_EQ(blank["title"], "新对话");

  store(meta("older", "assistant", 1));
  session::set_active_conversation(*session::remote_runtime(), "assistant", "older");
  EXPECT_EQ(body_of(post("/api/conversation/delete", json::object())), (json{{"ok", false}, {"error", "缺少 id"}}));
  EXPECT_EQ(body_of(post("/api/conversation/delete", {{"id", "ghost"}})), (json{{"ok", false}, {"error", "话题不存在"}}));
  const json deleted = body_of(post("/api/conversation/delete", {{"id", " older "}}));
  EXPECT_EQ(deleted["ok"], true);
  EXPECT_EQ(deleted["id"], "older");
  EXPECT_FALSE(deleted["next_conversation_id"].is_null()) << deleted;
  EXPECT_EQ(list()["active_conversation"]["conversation_id"], deleted["next_conversation_id"]);
  EXPECT_FALSE(fs::exists(conversation::conversations_dir() / "older.json"));

  // A body that is not JSON is refused before the access check.
  EXPECT_EQ(send(http::Method::Post, "/api/conversation/delete", {{"Content-Type", "application/json"}, testing::kFromLan}, "{")
                .status,
            400);
}

class LogRoutes : public testing::WebApiServer {
 protected:
  void SetUp() override {
    fs::create_directories(log::log_dir());
    start(WebApiState{"adm", ""});
  }
  static void write_log(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  http::HttpResponse tail(const std::string& path) const { return get(path, {{"x-auth", "adm"}}); }
};

TEST_F(LogRoutes, TailsOfBothLogs) {
  std::string lines;
  for (int i = 1; i <= 250; ++i) lines += "line " + std::to_string(i) + "\r\n";
  write_log(log::chat_log_path(), lines);
  const json whole = body_of(tail("/api/logs/chat"));
  EXPECT_EQ(whole["path"], log::chat_log_path().string());
  ASSERT_EQ(whole["lines"].size(), 200u);
  EXPECT_EQ(whole["lines"].front(), "line 51");
  EXPECT_EQ(whole["lines"].back(), "line 250");
  EXPECT_EQ(body_of(tail("/api/logs/chat?tail=%2B5"))["lines"],
            json::parse(R"(["line 246","line 247","line 248","line 249","line 250"])"));
  EXPECT_EQ(body_of(tail("/api/logs/chat?tail=0"))["lines"], json::array());
  EXPECT_EQ(body_of(tail("/api/logs/chat?tail=9999"))["lines"].size(), 250u);

  const auto bad = tail("/api/logs/app?tail=abc");
  EXPECT_EQ(bad.status, 400);
  EXPECT_TRUE(bad.body.starts_with("Failed to deserialize query string: ")) << bad.body;

  write_log(log::main_log_path(), "ok\xff\n");
  EXPECT_EQ(body_of(tail("/api/logs/app")), (json{{"path", log::main_log_path().string()}, {"lines", json::array()}}));

  const auto refused = get("/api/logs/app", {testing::kFromLan});
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.body, R"({"error":"unauthorized"})");
  const auto file = get("/api/file", {testing::kFromLan});
  EXPECT_EQ(file.status, 401);
  EXPECT_EQ(body_of(file)["ok"], false);
}

}  // namespace
}  // namespace zelt::web_api
