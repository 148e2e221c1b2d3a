#include "ai/session/tool_exec/post_batch.hpp"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/session/session_testing.hpp"
#include "ai/session/tool_batch_close.hpp"
#include "log/log.hpp"
#include "log/test_support.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

chat::ChatMessage user(std::string text) { return chat::text_message("user", std::move(text)); }
chat::ChatMessage plain(std::string text) { return chat::text_message("assistant", std::move(text)); }

chat::ChatMessage asking(std::vector<std::string> ids) {
  chat::ChatMessage m = chat::text_message("assistant", "");
  std::vector<chat::ToolCall> calls;
  for (auto& id : ids) {
    chat::ToolCall c;
    c.id = std::move(id);
    c.function.name = "read_file";
    c.function.arguments = "{}";
    calls.push_back(std::move(c));
  }
  m.tool_calls = std::move(calls);
  return m;
}

chat::ChatMessage answer(std::string id) {
  chat::ChatMessage m = chat::text_message("tool", "ok");
  m.tool_call_id = std::move(id);
  m.name = "read_file";
  return m;
}

std::string text_of(const chat::ChatMessage& m) { return m.content_text() ? *m.content_text() : ""; }

class PostBatchTest : public ::testing::Test {
 protected:
  PostBatchTest() : session(testing::session_with(services)) {}

  void set_history(History messages) { session.mutable_history() = std::move(messages); }
  // The texts of the user messages from position `from` on.
  std::vector<std::string> users_from(std::size_t from) {
    std::vector<std::string> out;
    for (std::size_t i = from; i < session.history().size(); ++i)
      if (session.history()[i].role == "user") out.push_back(text_of(session.history()[i]));
    return out;
  }
  std::vector<std::string> ui_texts() {
    std::vector<std::string> out;
    for (const auto& m : session.ui_messages()) out.push_back(m.text);
    return out;
  }
  void park_a_confirmation() { session.pending_tool_calls.push_back(PendingToolCall{"c9", "write_file", "write_file"}); }

  std::shared_ptr<testing::RecordingServices> services = std::make_shared<testing::RecordingServices>();
  Session session;
  // Where the screenshot tests put their image files.
  zelt::testing::ScopedTempDir shots;
};

TEST(MustDeferUserText, Table) {
  struct Case {
    const char* name;
    History messages;
    std::size_t pending;
    bool defer;
  };
  const std::vector<Case> cases = {
      {"empty conversation", {}, 0, false},
      {"a pending confirmation always holds", {user("q"), plain("a")}, 1, true},
      {"no assistant message", {user("q")}, 0, false},
      {"last assistant is plain text", {user("q"), plain("a"), user("more")}, 0, false},
      {"calls as the last message", {user("q"), asking({"a", "b"})}, 0, true},
      {"one of two calls answered", {user("q"), asking({"a", "b"}), answer("a")}, 0, true},
      {"every call answered", {user("q"), asking({"a", "b"}), answer("a"), answer("b")}, 0, false},
      {"answered and followed by a note", {user("q"), asking({"a"}), answer("a"), user("note")}, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(must_defer_user_text(c.messages, c.pending), c.defer);
  }
}

TEST_F(PostBatchTest, QueuedNotesFollowTheToolMessagesInOrder) {
  set_history({user("q"), asking({"a", "b"}), answer("a"), answer("b")});
  session.pending_system_notes = {"first note", "second note"};
  run_post_batch_injections(session);
  ASSERT_EQ(session.history().size(), 6u);
  EXPECT_EQ(session.history()[3].role, "tool");
  EXPECT_EQ(users_from(4), (std::vector<std::string>{"first note", "second note"}));
  EXPECT_TRUE(session.pending_system_notes.empty());
}

TEST_F(PostBatchTest, ATextDeliveredWhileACallIsUnansweredWaitsForTheLastAnswer) {
  set_history({user("q"), asking({"a", "b"}), answer("a")});
  inject_or_defer_user_text(session, "   ");  // blank: dropped
  inject_or_defer_user_text(session, "delegation result");
  EXPECT_EQ(session.post_batch.deferred_user_texts, (std::vector<std::string>{"delegation result"}));
  run_post_batch_injections(session);
  EXPECT_EQ(session.history().size(), 3u) << "b is still unanswered";

  session.mutable_history().push_back(answer("b"));
  // Allowed now: the text that waited goes first, so the texts keep the order they came in.
  inject_or_defer_user_text(session, "second result");
  EXPECT_EQ(users_from(3), (std::vector<std::string>{"delegation result", "second result"}));
  EXPECT_TRUE(session.post_batch.deferred_user_texts.empty());
}

TEST_F(PostBatchTest, APendingConfirmationHoldsNotesDeferredTextsAndTheResumption) {
  set_history({user("q"), asking({"a"}), answer("a")});
  park_a_confirmation();
  session.pending_system_notes = {"note"};
  inject_or_defer_user_text(session, "deferred");
  session.post_batch.permission_resume = true;
  session.post_batch.interrupted_request = "deploy the site";
  run_post_batch_injections(session);
  EXPECT_EQ(session.history().size(), 3u);
  EXPECT_TRUE(session.post_batch.permission_resume);
  EXPECT_EQ(session.post_batch.deferred_user_texts, (std::vector<std::string>{"deferred", "note"}));

  session.pending_tool_calls.clear();
  run_post_batch_injections(session);
  EXPECT_EQ(users_from(3), (std::vector<std::string>{"deferred", "note",
                                                     "（权限已授予）请继续完成先前的请求：\ndeploy the site"}));
  EXPECT_FALSE(session.post_batch.permission_resume);
  EXPECT_EQ(ui_texts(), (std::vector<std::string>{std::string(kPermissionResumedUiText)}));
}

TEST_F(PostBatchTest, AStoppedPausedBatchLetsTheDeferredTextsFollowItsInterruptedResults) {
  // A reply of calls a and b: a ran, b waits for the user, so the reply is stashed.
  set_history({user("q"), answer("a")});
  session.stashed_batch.assistant = asking({"a", "b"});
  session.stashed_batch.result_call_ids = {"a"};
  session.pending_tool_calls.push_back(PendingToolCall{"b", "read_file", "read_file"});
  inject_or_defer_user_text(session, "delegation result");
  EXPECT_EQ(session.history().size(), 2u);

  interrupt_pending_batch(session);
  ASSERT_EQ(session.history().size(), 5u);
  EXPECT_TRUE(session.history()[1].has_tool_calls());
  EXPECT_EQ(session.history()[2].tool_call_id, "a");
  EXPECT_EQ(session.history()[3].tool_call_id, "b");
  EXPECT_EQ(text_of(session.history()[3]), std::string(kInterruptedCallText));
  EXPECT_EQ(users_from(4), (std::vector<std::string>{"delegation result"}));
  EXPECT_TRUE(session.post_batch.deferred_user_texts.empty());
}

TEST_F(PostBatchTest, TheResumptionWaitsAndABlankRequestOnlyTellsTheUser) {
  struct Case {
    const char* name;
    std::string request;
    std::uint64_t depth;
    bool remote_waiting;
    std::vector<std::string> users;
    std::vector<std::string> ui;
  };
  const std::string resumed = std::string(kPermissionResumedUiText);
  const std::vector<Case> cases = {
      {"a request to continue", "fix the tests", 0, false, {"（权限已授予）请继续完成先前的请求：\nfix the tests"}, {resumed}},
      {"a blank request", " \n", 0, false, {}, {resumed}},
      {"inside a nested batch", "x", 1, false, {}, {}},
      {"a remote message waiting", "x", 0, true, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session = testing::session_with(services);
    session.post_batch.permission_resume = true;
    session.post_batch.interrupted_request = c.request;
    session.tool_batch_depth = c.depth;
    if (c.remote_waiting) session.post_batch.pending_remote_message = "hello";
    resume_after_permission_grant(session);
    EXPECT_EQ(users_from(0), c.users);
    EXPECT_EQ(ui_texts(), c.ui);
    EXPECT_EQ(session.post_batch.permission_resume, c.ui.empty());
  }
}

TEST_F(PostBatchTest, APendingNewTopicStartsAConversation) {
  session.post_batch.new_topic_request = "new work";
  resume_after_permission_grant(session);
  EXPECT_EQ(services->calls, (std::vector<std::string>{"new new work"}));
  EXPECT_EQ(session.conversation_id, "random-id");
  EXPECT_EQ(ui_texts(), (std::vector<std::string>{"✅ 已新建话题 `random-id`"}));
  EXPECT_FALSE(session.post_batch.new_topic_request);
}

TEST_F(PostBatchTest, TheResetMarkCutsTheConversationAndClearsTheTaskState) {
  set_history({user("old task"), asking({"a"}), answer("a"), plain("done with that"), user("latest instruction")});
  session.execution_plan.emplace();
  session.tool_round = 7;
  session.call_repetition.recent_calls = {"read_file:a"};
  session.call_repetition.repeated_batch_count = 2;
  session.delegations = {conversation::DelegationRecord{}};
  session.post_batch.task_context_reset = true;
  resume_after_permission_grant(session);

  ASSERT_EQ(session.history().size(), 2u);
  EXPECT_EQ(text_of(session.history()[0]), "done with that");
  EXPECT_EQ(text_of(session.history()[1]), "latest instruction");
  EXPECT_FALSE(session.execution_plan);
  EXPECT_EQ(session.tool_round, 0u);
  EXPECT_TRUE(session.call_repetition.recent_calls.empty());
  EXPECT_EQ(session.call_repetition.repeated_batch_count, 0u);
  EXPECT_TRUE(session.delegations.empty());
  EXPECT_EQ(session.post_batch.context_note,
            "【任务上下文已重置】请仅基于最新用户指令继续，勿引用已清空任务或更早对话。");
  EXPECT_EQ(ui_texts(), (std::vector<std::string>{"🗑 任务面板已清空，执行上下文已重置。请仅处理当前指令。"}));
  EXPECT_EQ(services->calls, (std::vector<std::string>{"persist"}));
  EXPECT_FALSE(session.post_batch.task_context_reset);
}

// The parts of the last history message: its content array, or one text part for a text.
nlohmann::json last_parts(const Session& session) {
  const auto& content = session.history().back().content;
  if (!content) return nlohmann::json::array();
  if (content->is_string()) return nlohmann::json::array({{{"type", "text"}, {"text", *content}}});
  return *content;
}

// Screenshot files on disk: the unreadable one is warned about and left out, the file that is no
// image is passed over, and the images become one user message whose content follows the
// model's vision.
TEST_F(PostBatchTest, ScreenshotsBecomeOneMessageWithTheVisionDecision) {
  log::ensure_log_initialized();
  const auto before = log::testing::read_file(log::current_log_path()).size();
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01", 24);
  for (const char* name : {"a.png", "b.png"}) std::ofstream(shots.path() / name, std::ios::binary) << png;
  std::ofstream(shots.path() / "notes.txt") << "not an image";
  const auto shot = [&](const char* name) { return ToolScreenshot{(shots.path() / name).string()}; };
  set_history({user("look"), asking({"a"}), answer("a")});
  // The active profile decides, even when the top-level model name could see.
  config::ApiProfile profile;
  profile.id = "p";
  profile.model = "text-only-model";
  session.config.api_profiles = {profile};
  session.config.active_api_id = "p";
  session.config.model = "gpt-4o";
  session.post_batch.pending_screenshots = {shot("a.png"), shot("missing.png"), shot("notes.txt"), shot("b.png")};
  run_post_batch_injections(session);

  ASSERT_EQ(session.history().size(), 4u);
  EXPECT_EQ(session.history().back().role, "user");
  const std::string text = "（工具截图已注入：a.png, b.png。请根据图像继续；坐标原点为视口左上角。）";
  auto parts = last_parts(session);
  ASSERT_EQ(parts.size(), 3u) << parts.dump();
  EXPECT_EQ(parts[0]["text"], text);
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(parts[i]["type"], "text");
    EXPECT_TRUE(parts[i]["text"].get<std::string>().starts_with(i == 1 ? "[图片附件 a.png]" : "[图片附件 b.png]"));
  }
  EXPECT_TRUE(session.post_batch.pending_screenshots.empty());
  const auto log_text = log::testing::read_file(log::current_log_path()).substr(before);
  EXPECT_NE(log_text.find("工具截图视觉注入失败: 不是文件: " + shot("missing.png").path), std::string::npos);
  EXPECT_EQ(log_text.find("notes.txt"), std::string::npos);

  // Without a configured profile the model name decides: the model gets the image itself.
  session.config.active_api_id = "missing";
  session.post_batch.pending_screenshots = {shot("a.png")};
  run_post_batch_injections(session);
  parts = last_parts(session);
  ASSERT_EQ(parts.size(), 2u) << parts.dump();
  EXPECT_EQ(parts[1]["type"], "image_url");
  EXPECT_TRUE(parts[1]["image_url"]["url"].get<std::string>().starts_with("data:image/png;base64,"));
}

TEST_F(PostBatchTest, AScreenshotThatCannotBeSentLeavesNoMessageAndAWarning) {
  log::ensure_log_initialized();
  const auto before = log::testing::read_file(log::current_log_path()).size();
  std::ofstream(shots.path() / "empty.png").flush();
  session.config.model = "gpt-4o";
  session.config.active_api_id = "missing";
  session.post_batch.pending_screenshots = {{(shots.path() / "empty.png").string()}};
  run_post_batch_injections(session);
  EXPECT_TRUE(session.history().empty());
  EXPECT_TRUE(session.post_batch.pending_screenshots.empty());
  EXPECT_NE(log::testing::read_file(log::current_log_path()).substr(before).find("工具截图入队失败: 图片附件 empty.png 读取失败"),
            std::string::npos);
}

}  // namespace
}  // namespace zelt::session
