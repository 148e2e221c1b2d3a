// The web-job table with a pool slot that holds each turn until the test lets it end: expiry
// from the finish, the size limit, idempotency, the job lookups, the busy queue's limits and the
// status lines of a source's turn.
#include "ai/remote/web_jobs.hpp"

#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "ai/remote/turn_texts.hpp"
#include "ai/remote/web_confirm.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/channel.hpp"

namespace zelt::remote {
namespace {

using namespace std::chrono_literals;

class WebJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    update_web_job_services([this](WebJobServices& s) {
      s.run_web_turn = [release = release_](const WebTurnRequest& r) {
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
  static std::string start(std::string key, WebJobClock::time_point at, std::optional<std::string> idem = {}) {
    WebJobStart s;
    s.session_key = std::move(key);
    s.conversation_id = "c";
    s.message = "m";
    s.idempotency_key = std::move(idem);
    return start_web_job(std::move(s), at);
  }
  std::shared_ptr<base::Channel<int>> release_ = std::make_shared<base::Channel<int>>();
};

TEST(WebJobView, AListItemFromTheJobsFiveValues) {
  const struct {
    WebJobStatus status;
    std::optional<std::string> progress;
    std::string json_text;
  } cases[] = {
      {WebJobStatus::Pending, "🧠 排队中…",
       R"({"age_secs":42,"id":"job-1","progress":"🧠 排队中…","source":"web","status":"pending"})"},
      {WebJobStatus::NeedsConfirm, std::nullopt,
       R"({"age_secs":42,"id":"job-1","progress":null,"source":"web","status":"needs_confirm"})"},
      {WebJobStatus::Done, std::nullopt,
       R"({"age_secs":42,"id":"job-1","progress":null,"source":"web","status":"done"})"},
      {WebJobStatus::Error, "失败",
       R"({"age_secs":42,"id":"job-1","progress":"失败","source":"web","status":"error"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json_text);
    EXPECT_EQ(web_job_view("job-1", "web", c.status, c.progress, 42).dump(), c.json_text);
  }
}

TEST_F(WebJobs, ExpiryCountsFromTheFinishAndTheTableIsBounded) {
  const auto t0 = WebJobClock::now();
  const std::string long_turn = start("web:a:1", t0);
  const std::string finished = start("web:a:2", t0);
  release_->send(1);
  for (int i = 0; i < 4000 && !*web_job_is_finished(finished) && !*web_job_is_finished(long_turn); ++i)
    std::this_thread::sleep_for(1ms);
  // Which of the two took the release does not matter: one finished, one still runs.
  const std::string running = web_job_is_finished(long_turn) == std::optional<bool>(true) ? finished : long_turn;
  const std::string done = running == long_turn ? finished : long_turn;
  ASSERT_EQ(web_job_is_finished(running), std::optional<bool>(false));

  // Far later a new job drops the finished one, never the running one.
  start("web:a:3", WebJobClock::now() + 601s);
  EXPECT_FALSE(web_job_view(done));
  EXPECT_TRUE(web_job_view(running));

  config::testing::LogLines log;
  for (int i = 0; i < 300; ++i) start("web:b:" + std::to_string(i), WebJobClock::now());
  EXPECT_EQ(web_jobs_summary()["jobs"].size(), kWebJobLimit);
  EXPECT_EQ(log.count("[WARN ] [ai.remote] Web Job 数量达到上限 256，淘汰最老任务: " + running), 1u);
  EXPECT_FALSE(web_job_view(running)) << "the oldest job is evicted";
}

TEST_F(WebJobs, IdempotencyLookupsAndProgress) {
  const auto now = WebJobClock::now();
  config::testing::LogLines log;
  const std::string first = start("web:a:1", now, " k1 ");
  EXPECT_EQ(start("web:a:1", now, "k1"), first);
  EXPECT_EQ(log.count("[INFO ] [inbox.duplicate] source=web:a:1 key=k1 existing=" + first), 1u);
  EXPECT_NE(start("web:a:2", now, "k1"), first);
  EXPECT_NE(start("web:a:1", now, "  "), first);
  EXPECT_EQ(active_web_job_id("web:a:1").has_value(), true);
  EXPECT_FALSE(active_web_job_id("web:zzz"));

  EXPECT_FALSE(find_web_job("job-none"));
  EXPECT_FALSE(web_job_is_finished("job-none"));
  set_web_job_progress("job-none", "x");
  EXPECT_FALSE(web_job_view("job-none"));

  web_job_await_confirmation(first, {{"shell", "ls"}});
  const auto found = find_web_job(first);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->awaiting_confirmation);
  EXPECT_EQ(found->session_key, "web:a:1");
  EXPECT_EQ(web_job_is_finished(first), std::optional<bool>(false));
  set_web_job_progress(first, "one");
  set_web_job_progress(first, "two");
  EXPECT_EQ((*web_job_view(first))["progress"], "two");
  // The long-running tool's notice replaces the progress, a later one the earlier.
  EXPECT_FALSE(tool_watchdog_status("web:none", true, "run_shell", 5));
  EXPECT_FALSE(web_job_view("job-none"));
  EXPECT_TRUE(tool_watchdog_status("web:a:1", true, "run_shell", 0));
  EXPECT_EQ((*web_job_view(first))["progress"], "⏳ 工具 `run_shell` 已运行 0 秒仍在执行 —— 可继续等待或中止本轮");
  EXPECT_TRUE(tool_watchdog_status("web:a:1", false, "fetch", 42));
  EXPECT_EQ((*web_job_view(first))["progress"], "⏳ 工具 `fetch` 已运行 42 秒仍在执行 —— 可继续等待或中止本轮");

  web_job_resume(first);
  web_job_append_stream(first, "abc");
  web_job_clear_stream(first);
  web_job_append_stream(first, "d");
  const auto view = *web_job_view(first);
  EXPECT_EQ(view["stream"], "d");
  EXPECT_EQ(view["stream_epoch"], 1);
  EXPECT_EQ(view["streaming"], true);
}

TEST_F(WebJobs, TheBusyQueueDropsRepeatsAndKeepsItsLimits) {
  const auto now = WebJobClock::now();
  const auto reply = queue_busy_web_message("web:writer:c-1:x", std::string(48, 'y'), "job-1", "k", now);
  EXPECT_EQ(reply["conversation_id"], "c-1:x");
  EXPECT_EQ(reply["notice"], "📋「" + std::string(48, 'y') + "」已在任务队列中（任务进行中会注入纠偏；待确认时可发「/中断纠偏 新指令」）");
  {
    config::testing::LogLines duplicates;
    queue_busy_web_message("web:writer:c-1:x", "again", "job-1", "k", now + 10s);
    EXPECT_EQ(duplicates.count("[INFO ] [inbox.duplicate] source=web:writer:c-1:x key=k existing=web-busy"), 1u);
  }
  EXPECT_EQ(take_busy_web_messages("web:writer:c-1:x"), std::vector<std::string>{std::string(48, 'y')});
  // A key is remembered for 600 seconds after it was queued.
  queue_busy_web_message("web:writer:c-1:x", "repeat", "job-1", "k", now + 300s);
  queue_busy_web_message("web:writer:c-1:x", "later", "job-1", "k", now + 601s);
  EXPECT_EQ(take_busy_web_messages("web:writer:c-1:x"), std::vector<std::string>{"later"});

  config::testing::LogLines log;
  for (int i = 0; i < 40; ++i) queue_busy_web_message("web:a:1", std::to_string(i), "job-2", std::nullopt, now);
  // Eight drops, the repeats folded by the log into the first line.
  EXPECT_EQ(log.count("[WARN ] [ai.remote] Web 忙时队列达到上限 32，丢弃最老一条: web:a:1"), 1u);
  const auto kept = take_busy_web_messages("web:a:1");
  ASSERT_EQ(kept.size(), 32u);
  EXPECT_EQ(kept.front(), "8");
}

// The event tap's pieces by source reach the running jobs of that source only.
TEST_F(WebJobs, StreamedPiecesBySourceReachOnlyItsRunningJobs) {
  const auto now = WebJobClock::now();
  const std::string running = start("web:abc", now);
  const std::string finished = start("web:abc", now);
  const std::string waiting = start("web:abc", now);
  const std::string other = start("web:xyz", now);
  const std::string gateway = start("openai:x", now);
  web_job_append_stream(finished, "kept");
  web_job_finish(finished, "over");
  web_job_await_confirmation(waiting, {{"shell", "ls"}});

  append_web_job_text("web:abc", "Hel");
  append_web_job_text("web:abc", "lo");
  append_web_job_text("web:abc", "");
  append_web_job_reasoning("web:abc", "think");
  append_web_job_text("openai:x", "gw");
  append_web_job_reasoning("openai:x", "hidden");
  append_web_job_text("slack:C1", "nobody");
  const auto field = [](const std::string& id, const char* key) { return (*web_job_view(id))[key]; };
  const struct {
    const std::string& id;
    const char* stream;
    const char* reasoning;
  } cases[] = {{running, "Hello", "think"}, {finished, "kept", ""}, {waiting, "", ""}, {other, "", ""}, {gateway, "gw", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(field(c.id, "stream"), c.stream);
    EXPECT_EQ(field(c.id, "reasoning"), c.reasoning);
  }

  reset_web_job_round("web:abc");
  EXPECT_EQ(field(running, "stream"), "");
  EXPECT_EQ(field(running, "reasoning"), "");
  EXPECT_EQ(field(running, "stream_epoch"), 1);
  EXPECT_EQ(field(finished, "stream"), "kept");
  EXPECT_EQ(field(finished, "stream_epoch"), 0);
  EXPECT_EQ(field(gateway, "stream_epoch"), 0);

  EXPECT_FALSE(web_job_interrupted(running));
  EXPECT_FALSE(web_job_interrupted("job-none"));
  find_web_job(running)->cancel->store(true);
  EXPECT_TRUE(web_job_interrupted(running));
}

TEST_F(WebJobs, TheJobNamesTheConversationItsTurnSettledIn) {
  const std::string job = start("web:a:conv", WebJobClock::now());
  EXPECT_EQ((*web_job_view(job))["conversation_id"], "c");
  set_web_job_conversation(job, "c-next");
  set_web_job_conversation(job, "  ");
  set_web_job_conversation("job-none", "c-other");
  EXPECT_EQ((*web_job_view(job))["conversation_id"], "c-next");
}

TEST_F(WebJobs, TheBusyQueuesEdges) {
  const auto now = WebJobClock::now();
  // Exactly 600 seconds after it was queued a key is still known; a drain in between changes
  // nothing.
  queue_busy_web_message("web:a:edge-k", "first", "job-1", "k", now);
  (void)take_busy_web_messages("web:a:edge-k");
  queue_busy_web_message("web:a:edge-k", "at 600", "job-1", "k", now + 600s);
  EXPECT_TRUE(take_busy_web_messages("web:a:edge-k").empty());
  // A key of blanks de-duplicates nothing.
  queue_busy_web_message("web:a:edge-k", "one", "job-1", "   ", now);
  queue_busy_web_message("web:a:edge-k", "two", "job-1", "   ", now);
  EXPECT_EQ(take_busy_web_messages("web:a:edge-k"), (std::vector<std::string>{"one", "two"}));

  const struct {
    const char* source;
    std::string message;
    std::string conversation;
    std::string quoted;
  } rows[] = {
      {"web:assistant:abc", std::string(48, 'z'), "abc", std::string(48, 'z')},
      {"web:assistant:abc", std::string(49, 'z'), "abc", std::string(48, 'z') + "…"},
      {"web:assistant", "x", "", "x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    const auto reply = queue_busy_web_message(row.source, row.message, "job-3", std::nullopt, now);
    EXPECT_EQ(reply["conversation_id"], row.conversation);
    EXPECT_EQ(reply["notice"], "📋「" + row.quoted + "」已在任务队列中（任务进行中会注入纠偏；待确认时可发「/中断纠偏 新指令」）");
  }

  // At most 256 sources have a queue: the 257th is refused, a known one still accepted.
  clear_web_jobs_for_tests();
  for (int i = 0; i < 256; ++i) queue_busy_web_message(fmt::format("web:a:many-{}", i), "m", "job-4", std::nullopt, now);
  config::testing::LogLines log;
  queue_busy_web_message("web:a:one-too-many", "m", "job-4", std::nullopt, now);
  queue_busy_web_message("web:a:many-7", "again", "job-4", std::nullopt, now);
  EXPECT_EQ(log.count("[WARN ] [ai.remote] Web 忙时队列 source 数达到上限 256，丢弃消息: web:a:one-too-many"), 1u);
  EXPECT_TRUE(take_busy_web_messages("web:a:one-too-many").empty());
  EXPECT_EQ(take_busy_web_messages("web:a:many-7"), (std::vector<std::string>{"m", "again"}));
}

// Each setter on a waiting job, with and without streamed reasoning, in both languages; another
// key finds nothing.
TEST_F(WebJobs, EachSetterItsLineAndItsEffectOnTheConfirmationAndTheStep) {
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
        const std::string job = start(source, WebJobClock::now());
        web_job_await_confirmation(job, {{"shell", "ls"}});
        if (streamed) web_job_append_reasoning(job, "r");

        EXPECT_FALSE(c.set(source + "x", english)) << "another key is not this source";
        EXPECT_EQ((*web_job_view(job))["status"], "needs_confirm");
        ASSERT_TRUE(c.set(source, english));
        const auto after = *web_job_view(job);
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

TEST_F(WebJobs, AFinishedJobIsNoLongerTheSourcesState) {
  const std::string job = start("web:t:done", WebJobClock::now());
  web_job_finish(job, "bye");
  EXPECT_FALSE(mark_source_thinking("web:t:done", true));
  EXPECT_FALSE(source_shared_handle("web:t:done"));
  EXPECT_EQ((*web_job_view(job))["reply"], "bye");

  const std::string live = start("web:t:live", WebJobClock::now());
  const auto handle = source_shared_handle("web:t:live");
  ASSERT_TRUE(handle && *handle);
  ASSERT_TRUE(find_web_job(live));
  EXPECT_EQ(*handle, find_web_job(live)->cancel) << "the job's own flag, shared";
}

TEST_F(WebJobs, TheWebSourceTextOnlyForWebKeys) {
  const std::string job = start("web:t:text", WebJobClock::now());
  set_source_web_job_progress("web:t:text", "one");
  EXPECT_EQ((*web_job_view(job))["progress"], "one");
  set_source_web_job_progress("telegram:t:text", "two");
  EXPECT_EQ((*web_job_view(job))["progress"], "one");
  set_source_web_job_progress("web:t:text", std::nullopt);
  EXPECT_EQ((*web_job_view(job))["progress"], "");
}

TEST_F(WebJobs, TheWatchdogNoticeNeedsAToolAndItsSeconds) {
  const std::string job = start("web:t:dog", WebJobClock::now());
  const auto runtime = session::new_runtime_state();
  const auto queued = (*web_job_view(job))["progress"];
  forward_tool_watchdog_notice("web:t:dog", *runtime, std::nullopt);
  EXPECT_EQ((*web_job_view(job))["progress"], queued);
  forward_tool_watchdog_notice("web:t:dog", *runtime, std::pair<std::string, std::uint64_t>{"fetch", 7});
  EXPECT_EQ((*web_job_view(job))["progress"], "⏳ 工具 `fetch` 已运行 7 秒仍在执行 —— 可继续等待或中止本轮");
}

}  // namespace
}  // namespace zelt::remote
