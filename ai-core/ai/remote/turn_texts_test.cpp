// The status lines of a remote source's turn over the web-job table (jobs held open by a turn slot
// that waits for the test), the reply that ends a turn, and the chat key sanitiser.
#include "ai/remote/turn_texts.hpp"

#include <climits>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/chat/chat_message.hpp"
#include "ai/remote/pool.hpp"
#include "ai/remote/web_confirm.hpp"
#include "ai/remote/web_jobs.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "base/channel.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;

class TurnTextsJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    update_web_job_services([release = release_](WebJobServices& s) {
      s.run_web_turn = [release](const WebTurnRequest& r) {
        if (release->receive_for(20s)) web_job_finish(r.job_id, "done");
      };
    });
  }
  void TearDown() override {
    release_->close();
    for (int i = 0; i < 4000 && web_jobs_summary()["active"] != 0; ++i) std::this_thread::sleep_for(1ms);
    update_web_job_services([](WebJobServices& s) { s = {}; });
    clear_web_jobs_for_tests();
  }
  static std::string start(std::string key) {
    WebJobStart s;
    s.session_key = std::move(key);
    s.conversation_id = "c";
    s.message = "m";
    return start_web_job(std::move(s));
  }
  static nlohmann::json view(const std::string& id) { return *web_job_view(id); }
  std::shared_ptr<base::Channel<int>> release_ = std::make_shared<base::Channel<int>>();
};

TEST_F(TurnTextsJobs, EachSetterItsLineAndItsEffectOnTheConfirmationAndTheStep) {
  using Setter = bool (*)(std::string_view, bool);
  const auto unrecognised = [](std::string_view source, bool english) {
    return mark_source_unrecognised_reply(source, english, "maybe");
  };
  const auto watchdog = [](std::string_view source, bool english) {
    return tool_watchdog_status(source, english, "run_shell", 42);
  };
  const struct {
    const char* name;
    Setter set;
    const char* english;
    const char* chinese;
    bool drops_confirmation;
    // The step the job is at afterwards, with nothing streamed and with text streamed.
    std::uint32_t step_idle;
    std::uint32_t step_streamed;
  } cases[] = {
      {"thinking", mark_source_thinking, "🧠 Thinking…", "🧠 思考中…", true, 0, 1},
      {"delegating", mark_source_delegating, "🤖 Running parallel delegations…", "🤖 并行委派执行中…", true, 0, 0},
      {"continuing", mark_source_continuing, "Continuing…", "继续执行…", true, 1, 1},
      {"unrecognised", unrecognised, "Unrecognized: maybe; use the buttons or reply 1/2/3",
       "无法识别：maybe，请点按钮或回复 1/2/3", false, 0, 0},
      {"watchdog", watchdog, "⏳ 工具 `run_shell` 已运行 42 秒仍在执行 —— 可继续等待或中止本轮",
       "⏳ 工具 `run_shell` 已运行 42 秒仍在执行 —— 可继续等待或中止本轮", false, 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    for (const bool streamed : {false, true}) {
      for (const bool english : {true, false}) {
        SCOPED_TRACE(fmt::format("{} streamed={} english={}", c.name, streamed, english));
        const std::string source = "web:t:" + std::to_string(n++);
        const std::string job = start(source);
        web_job_await_confirmation(job, {{"shell", "ls"}});
        if (streamed) web_job_append_reasoning(job, "r");

        EXPECT_FALSE(c.set(source + "x", english)) << "another key is not this source";
        EXPECT_EQ(view(job)["status"], "needs_confirm");
        ASSERT_TRUE(c.set(source, english));
        const auto after = view(job);
        EXPECT_EQ(after["progress"], english ? c.english : c.chinese);
        EXPECT_EQ(after["status"], c.drops_confirmation ? "pending" : "needs_confirm");
        EXPECT_EQ(after.contains("pending_tools"), !c.drops_confirmation);
        const std::uint32_t step = streamed ? c.step_streamed : c.step_idle;
        EXPECT_EQ(after["stream_epoch"], step);
        EXPECT_EQ(after["reasoning"], step > 0 ? "" : (streamed ? "r" : ""));
      }
    }
  }
}

TEST_F(TurnTextsJobs, AFinishedJobIsNoLongerTheSourcesState) {
  const std::string job = start("web:t:done");
  web_job_finish(job, "bye");
  EXPECT_FALSE(mark_source_thinking("web:t:done", true));
  EXPECT_FALSE(source_shared_handle("web:t:done"));
  EXPECT_EQ(view(job)["reply"], "bye");

  const std::string live = start("web:t:live");
  const auto handle = source_shared_handle("web:t:live");
  ASSERT_TRUE(handle && *handle);
  ASSERT_TRUE(find_web_job(live));
  EXPECT_EQ(*handle, find_web_job(live)->cancel) << "the job's own flag, shared";
}

TEST_F(TurnTextsJobs, TheWebSourceTextOnlyForWebKeys) {
  const std::string job = start("web:t:text");
  set_source_web_job_progress("web:t:text", "one");
  EXPECT_EQ(view(job)["progress"], "one");
  set_source_web_job_progress("telegram:t:text", "two");
  EXPECT_EQ(view(job)["progress"], "one");
  set_source_web_job_progress("web:t:text", std::nullopt);
  EXPECT_EQ(view(job)["progress"], "");
}

TEST_F(TurnTextsJobs, TheWatchdogNoticeNeedsAToolAndItsSeconds) {
  const std::string job = start("web:t:dog");
  const auto runtime = session::new_runtime_state();
  const auto queued = view(job)["progress"];
  forward_tool_watchdog_notice("web:t:dog", *runtime, std::nullopt);
  EXPECT_EQ(view(job)["progress"], queued);
  forward_tool_watchdog_notice("web:t:dog", *runtime, std::pair<std::string, std::uint64_t>{"fetch", 7});
  EXPECT_EQ(view(job)["progress"], "⏳ 工具 `fetch` 已运行 7 秒仍在执行 —— 可继续等待或中止本轮");
}

TEST(TurnTextsReply, TheNewestAnswerThatSaysSomething) {
  session::Session session;
  EXPECT_FALSE(last_reply_text(session));
  session.mutable_history().push_back(chat::text_message("assistant", " the earlier answer \n"));
  session.mutable_history().push_back(chat::text_message("assistant", "✓ 完成"));
  session.mutable_history().push_back(chat::text_message("user", "more"));
  EXPECT_EQ(last_reply_text(session), " the earlier answer \n") << "untrimmed, a placeholder passed over";

  for (const char* placeholder : {"  ", "✓ 完成", "（无回复）", "2 项操作待确认"})
    session.mutable_ui_messages().push_back(chat::UiMessage{.role = chat::UiRole::Assistant, .text = placeholder});
  EXPECT_EQ(last_reply_text(session), " the earlier answer \n") << "no displayed message qualifies";
  session.mutable_ui_messages().insert(session.mutable_ui_messages().begin(),
                                       chat::UiMessage{.role = chat::UiRole::Assistant, .text = "shown"});
  session.mutable_ui_messages().push_back(chat::UiMessage{.role = chat::UiRole::User, .text = "a question"});
  EXPECT_EQ(last_reply_text(session), "shown");

  EXPECT_EQ(no_text_summary_text(true), "Done (the model produced no text summary)");
  EXPECT_EQ(no_text_summary_text(false), "操作已完成（模型未生成文字总结）");
}

TEST(TurnTextsName, EveryCharacterOutsideAsciiLettersAndDigitsIsOneUnderscore) {
  EXPECT_EQ(sanitize_alnum_component("团队:ab-1"), "___ab_1");
  EXPECT_EQ(sanitize_alnum_component("Ab9"), "Ab9");
}

}  // namespace
}  // namespace zelt::remote
