#include "ai/remote/progress/channel_progress.hpp"
#include "ai/remote/source_send.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config_store/config_store.hpp"
#include "ai/provider/provider_client_testing.hpp"
#include "ai/remote/inbound.hpp"
#include "ai/remote/progress/status_line.hpp"
#include "ai/session/progress_summary.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/text_truncate.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::remote {
namespace {

using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;
using std::chrono::seconds;
namespace target = session::channel_target;

const auto kProgressT0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(2);

// Saves the configuration file the fresh loads read (the test binary's temporary data dir).
void progress_save_config(std::string_view token, bool wecom) {
  config::AiConfig config = config_store::current_ai_config();
  config.remote.telegram_bot_token = std::string(token);
  config.remote.wechat_corp_id = wecom ? "corp" : "";
  config.remote.wechat_agent_secret = wecom ? "secret" : "";
  config.remote.wechat_agent_id = wecom ? 1000002 : 0;
  ASSERT_TRUE(config_store::save_ai_config(config).has_value());
}

std::shared_ptr<session::RemoteRuntime> progress_runtime(std::string_view snapshot_token) {
  auto runtime = session::new_runtime_state();
  config::AiConfig snapshot;
  snapshot.prompt_language = config::PromptLanguage::Zh;
  snapshot.remote.telegram_bot_token = std::string(snapshot_token);
  session::publish_config_snapshot(*runtime, snapshot);
  return runtime;
}

// A loopback Telegram Bot API that records the calls; the process points its base at it.
class ChannelProgressTelegram : public ::testing::Test {
 protected:
  void SetUp() override { progress_save_config("", false); }

  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target.substr(r.target.rfind('/') + 1));
    return out;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(json::parse(r.body).value("text", ""));
    return out;
  }
  void start_record(std::string_view source) {
    session::put_progress_state(runtime_->progress, source,
                                session::new_progress_state(target::Telegram{"T0KEN", 42}, kProgressT0));
  }
  session::ProgressState record(std::string_view source) {
    auto state = session::take_progress_state(runtime_->progress, source);
    EXPECT_TRUE(state.has_value());
    session::put_progress_state(runtime_->progress, source, *state);
    return *state;
  }
  static ScriptedResponse sent(std::int64_t id) {
    return ScriptedResponse::json(200, json{{"ok", true}, {"result", {{"message_id", id}}}}.dump());
  }
  static ScriptedResponse refused() {
    return ScriptedResponse::json(400, R"({"ok":false,"description":"Bad Request: message to edit not found"})");
  }

  ScriptedHttpServer server_;
  zelt::testing::ScopedEnv base_{"ZELT_TELEGRAM_API_BASE", server_.url("")};
  std::shared_ptr<session::RemoteRuntime> runtime_ = progress_runtime("T0KEN");
};

TEST(ChannelProgressResolve, SourcesResolveByChannelAndToken) {
  progress_save_config("", false);
  const auto runtime = progress_runtime("  snapTOKEN ");
  const struct {
    const char* source;
    std::optional<std::int64_t> chat;
  } cases[] = {
      {"telegram:", std::nullopt},           {"telegram:+", std::nullopt},
      {"telegram:-", std::nullopt},          {"telegram:-100123", -100123},
      {"telegram:+77", 77},                  {"telegram:12a", std::nullopt},
      {"telegram:12345678901234567890", std::nullopt}, {"telegram:9223372036854775807", 9223372036854775807},
      {"lark:oc_1", std::nullopt},           {"wechat:", std::nullopt},
      {"wechat:u1", std::nullopt},  // WeCom settings are empty
      {"ilink:u1", std::nullopt},   // no reply context yet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto resolved = resolve_channel_target(*runtime, c.source);
    if (!c.chat) {
      EXPECT_FALSE(resolved.has_value());
      continue;
    }
    ASSERT_TRUE(resolved.has_value());
    EXPECT_EQ(*resolved, session::ChannelTarget(target::Telegram{"snapTOKEN", *c.chat}));
  }
  // A blank snapshot token falls back to the configuration file's; none anywhere resolves nothing.
  const auto blank = progress_runtime(" ");
  EXPECT_FALSE(resolve_channel_target(*blank, "telegram:5").has_value());
  progress_save_config(" fileTOKEN\n", true);
  EXPECT_EQ(resolve_channel_target(*blank, "telegram:5"), session::ChannelTarget(target::Telegram{"fileTOKEN", 5}));
  EXPECT_EQ(resolve_channel_target(*blank, "wechat:u1"), session::ChannelTarget(target::Wecom{"u1"}));
  register_ilink_context(*blank, "ilink:u1", "a", "b", "c");
  EXPECT_EQ(resolve_channel_target(*blank, "ilink:u1"), session::ChannelTarget(target::Ilink{"u1"}));
  EXPECT_FALSE(resolve_channel_target(*blank, "ilink:u2").has_value());
  progress_save_config("", false);
}

TEST(ChannelProgressText, PreviewsCutsAndElapsedTimes) {
  EXPECT_EQ(log_preview("hi\nthere"), "hi there");
  EXPECT_EQ(log_preview("abcdefghijklmnopqrstuv\nwxyz1234"), "abcdefghijklmnopqrstuv\nw…");
  EXPECT_EQ(truncate_progress_text(std::string(481, 'x')), std::string(480, 'x') + "…");
  EXPECT_EQ(truncate_progress_text("  short  "), "short");
  const struct {
    int seconds;
    const char* text;
  } cases[] = {{0, "0s"}, {59, "59s"}, {60, "1m00s"}, {65, "1m05s"}, {3725, "62m05s"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_elapsed(seconds(c.seconds)), c.text);
  }
}

TEST_F(ChannelProgressTelegram, DirectSendBooksOnlyDeliveredTexts) {
  EXPECT_FALSE(send_progress_to_channel(*runtime_, "telegram:42", " \n\t"));
  EXPECT_FALSE(send_progress_to_channel(*runtime_, "lark:oc_1", "hello"));
  EXPECT_TRUE(server_.requests().empty());

  server_.push(ScriptedResponse::json(403, R"({"ok":false,"description":"Forbidden"})"));
  server_.push(ScriptedResponse::json(403, R"({"ok":false,"description":"Forbidden"})"));
  EXPECT_FALSE(send_progress_to_channel(*runtime_, "telegram:42", "refused"));
  EXPECT_FALSE(session::take_direct_sent(runtime_->progress, "telegram:42"));

  const std::string long_text(1000, 'y');
  server_.push(sent(1));
  EXPECT_TRUE(send_progress_to_channel(*runtime_, "telegram:42", "  " + long_text + "  "));
  EXPECT_EQ(texts().back(), long_text);  // whole: Telegram's sender splits by itself
  EXPECT_EQ(server_.requests().back().target, "/botT0KEN/sendMessage");
  EXPECT_TRUE(session::take_direct_sent(runtime_->progress, "telegram:42"));
  EXPECT_FALSE(session::take_direct_sent(runtime_->progress, "telegram:42"));
  {
    std::lock_guard lock(runtime_->progress.last_direct_text.mu);
    EXPECT_EQ(runtime_->progress.last_direct_text.value.at("telegram:42"), long_text);
  }
}

TEST_F(ChannelProgressTelegram, StatusLineThrottlesEditsAndReplacesADeletedMessage) {
  const std::string source = "telegram:42";
  start_record(source);
  // Nothing for the first 12 seconds; the text is remembered and is not new later.
  update_status_line(*runtime_, source, "🔧 📂 /tmp/a.txt", kProgressT0 + seconds(5));
  update_status_line(*runtime_, source, "🔧 📂 /tmp/a.txt", kProgressT0 + seconds(15));
  EXPECT_TRUE(server_.requests().empty());
  // Shown: markers stripped, a new message whose id is kept.
  server_.push(sent(7));
  update_status_line(*runtime_, source, "🔧 📂 /tmp/b.txt", kProgressT0 + seconds(15));
  ASSERT_EQ(texts(), std::vector<std::string>{"处理中（15s）\n/tmp/b.txt"});
  EXPECT_EQ(record(source).status_message_id, 7);
  // A different text 5 seconds later waits; after the throttle the next one edits in place, a
  // marker without a blank after it staying.
  update_status_line(*runtime_, source, "⏳ waiting", kProgressT0 + seconds(20));
  server_.push(ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":7}})"));
  update_status_line(*runtime_, source, "🔧x", kProgressT0 + seconds(28));
  ASSERT_EQ(methods().size(), 2u);
  EXPECT_EQ(methods()[1], "editMessageText");
  EXPECT_EQ(json::parse(server_.requests()[1].body).at("message_id"), 7);
  EXPECT_EQ(texts()[1], "处理中（28s）\n🔧x");
  // The user deleted the status message: the edit fails and a new message takes its place.
  server_.push(refused());
  server_.push(sent(9));
  update_status_line(*runtime_, source, "step c", kProgressT0 + seconds(41));
  EXPECT_EQ(methods(), (std::vector<std::string>{"sendMessage", "editMessageText", "editMessageText", "sendMessage"}));
  EXPECT_EQ(record(source).status_message_id, 9);
  // The heartbeat waits 25 quiet seconds, then edits with the still-working line.
  status_heartbeat(*runtime_, source, kProgressT0 + seconds(60));
  EXPECT_EQ(server_.requests().size(), 4u);
  server_.push(ScriptedResponse::json(200, R"({"ok":true,"result":{"message_id":9}})"));
  status_heartbeat(*runtime_, source, kProgressT0 + seconds(66));
  ASSERT_EQ(server_.requests().size(), 5u);
  EXPECT_EQ(texts()[4], "仍在处理中（1m06s）…");
  EXPECT_EQ(record(source).last_status_text, "仍在处理中…");
}

TEST_F(ChannelProgressTelegram, HeartbeatWaitsForTheFirstQuietSpell) {
  const std::string source = "telegram:42";
  start_record(source);
  status_heartbeat(*runtime_, source, kProgressT0 + seconds(24));
  EXPECT_TRUE(server_.requests().empty());
  server_.push(sent(3));
  status_heartbeat(*runtime_, source, kProgressT0 + seconds(25));
  EXPECT_EQ(texts(), std::vector<std::string>{"仍在处理中（25s）…"});
}

TEST_F(ChannelProgressTelegram, AnEnglishSnapshotGivesEnglishTexts) {
  config::AiConfig english;
  english.prompt_language = config::PromptLanguage::En;
  english.remote.telegram_bot_token = "T0KEN";
  session::publish_config_snapshot(*runtime_, english);
  const std::string source = "telegram:42";
  start_record(source);
  for (int i = 0; i < 5; ++i) server_.push(sent(30 + i));
  update_status_line(*runtime_, source, "🌐 fetching", kProgressT0 + seconds(12));
  append_thinking(*runtime_, source, std::string(3001, 't'), kProgressT0 + seconds(13));
  finish_thinking_round(*runtime_, source, kProgressT0 + seconds(13));
  send_step_summary(*runtime_, source, "a", "b", "c", kProgressT0 + seconds(14));
  status_heartbeat(*runtime_, source, kProgressT0 + seconds(62));
  EXPECT_EQ(texts(), (std::vector<std::string>{"Working (12s)\nfetching", "🧠 Thinking\n" + std::string(3000, 't'),
                                               "🧠 Thinking (part 2)\nt", "✅ Done: a\n🔄 Doing: b\n➡️ Next: c",
                                               "Still working (1m02s)…"}));
}

TEST_F(ChannelProgressTelegram, ThinkingLeavesInFullSegmentsAndTheRestAtTheRoundEnd) {
  const std::string source = "telegram:42";
  start_record(source);
  for (int i = 0; i < 3; ++i) server_.push(sent(10 + i));
  append_thinking(*runtime_, source, std::string(7000, 'a'), kProgressT0 + seconds(1));
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_EQ(texts()[0], "🧠 思考\n" + std::string(3000, 'a'));
  EXPECT_EQ(texts()[1], "🧠 思考（续 2）\n" + std::string(3000, 'a'));
  finish_thinking_round(*runtime_, source, kProgressT0 + seconds(2));
  ASSERT_EQ(texts().size(), 3u);
  EXPECT_EQ(texts()[2], "🧠 思考（续 3）\n" + std::string(1000, 'a'));
  // The next round starts at 1 again; a late line feed ends the full segment after it; blanks
  // alone at the end of a round send nothing.
  server_.push(sent(20));
  append_thinking(*runtime_, source, std::string(2700, 'b') + "\n" + std::string(400, 'c'), kProgressT0 + seconds(3));
  ASSERT_EQ(texts().size(), 4u);
  EXPECT_EQ(texts()[3], "🧠 思考\n" + std::string(2700, 'b'));
  EXPECT_EQ(record(source).thinking_sent_chars, 2701u);
  server_.push(sent(21));
  finish_thinking_round(*runtime_, source, kProgressT0 + seconds(4));
  EXPECT_EQ(texts()[4], "🧠 思考（续 2）\n" + std::string(400, 'c'));
  append_thinking(*runtime_, source, "   ", kProgressT0 + seconds(5));
  finish_thinking_round(*runtime_, source, kProgressT0 + seconds(5));
  EXPECT_EQ(texts().size(), 5u);
}

TEST_F(ChannelProgressTelegram, SummariesAreDedupedThrottledAndRetriedAfterAFailure) {
  const std::string source = "telegram:42";
  server_.push(ScriptedResponse::json(500, R"({"ok":false})"));
  send_step_summary(*runtime_, source, "read", "write", "test", kProgressT0);  // makes the record
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], "✅ 已完成：read\n🔄 正在进行：write\n➡️ 下一步：test");
  // The failure left the key alone: the same summary goes again.
  server_.push(sent(5));
  send_step_summary(*runtime_, source, "read", "write", "test", kProgressT0 + seconds(1));
  EXPECT_EQ(texts().size(), 2u);
  send_step_summary(*runtime_, source, "read", "write", "test", kProgressT0 + seconds(500));
  send_step_summary(*runtime_, source, "read", "write", "next", kProgressT0 + seconds(6));
  EXPECT_EQ(texts().size(), 2u);
  // Until the first delivery the summary rides below the status line; then it does not.
  EXPECT_EQ(record(source).latest_summary, "✅ 已完成：read\n🔄 正在进行：write\n➡️ 下一步：next");
  std::string next;
  for (int i = 0; i < 20; ++i) next += (i ? "\n" : "") + std::string(130, static_cast<char>('a' + i));
  server_.push(sent(6));
  send_step_summary(*runtime_, source, "d", "g", next, kProgressT0 + seconds(26));
  ASSERT_EQ(texts().size(), 3u);
  std::string expected = "✅ 已完成：d\n🔄 正在进行：g\n➡️ 下一步：";
  for (int i = 0; i < 12; ++i) expected += "\n" + std::string(120, static_cast<char>('a' + i)) + "…";
  EXPECT_EQ(texts()[2], truncate_progress_text(expected));
  // Another channel's source never resolves: nothing is sent.
  send_step_summary(*runtime_, "lark:oc_1", "a", "b", "c", kProgressT0);
  EXPECT_EQ(texts().size(), 3u);
}

TEST_F(ChannelProgressTelegram, StatusLineCarriesTheSummaryUntilOneWasDelivered) {
  const std::string source = "telegram:42";
  start_record(source);
  auto state = *session::take_progress_state(runtime_->progress, source);
  state.latest_summary = "  ✅ 已完成：a  ";
  session::put_progress_state(runtime_->progress, source, state);
  server_.push(sent(2));
  update_status_line(*runtime_, source, "📖 reading", kProgressT0 + seconds(13));
  EXPECT_EQ(texts(), std::vector<std::string>{"处理中（13s）\nreading\n\n✅ 已完成：a"});
}

// WeCom on a loopback server whose every answer carries a token and success.
TEST(ChannelProgressWecom, ProgressTextsAreCutTo480Characters) {
  progress_save_config("", true);
  ScriptedHttpServer server;
  zelt::testing::ScopedEnv base("ZELT_WECOM_API_BASE", server.url(""));
  for (int i = 0; i < 4; ++i)
    server.push(ScriptedResponse::json(200, R"({"errcode":0,"errmsg":"ok","access_token":"W","expires_in":7200})"));
  const auto runtime = progress_runtime("");
  ASSERT_TRUE(send_progress_to_channel(*runtime, "wechat:u1", std::string(1000, 'w')));
  std::vector<json> sends;
  for (const auto& r : server.requests())
    if (r.target.starts_with("/cgi-bin/message/send")) sends.push_back(json::parse(r.body));
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].at("touser"), "u1");
  EXPECT_EQ(sends[0].at("text").at("content"), std::string(480, 'w') + "…");
  EXPECT_TRUE(session::take_direct_sent(runtime->progress, "wechat:u1"));
  progress_save_config("", false);
}

// The iLink gateway client is a later subsystem; its send slot takes a recorder here.
TEST(ChannelProgressIlink, TextsGoInChunksAndStopAtAFailure) {
  const auto runtime = progress_runtime("");
  std::vector<std::size_t> chunks;
  int fail_at = 0;
  install_ilink_sender([&](const session::IlinkReplyContext& context, std::string_view text) -> Result<void> {
    EXPECT_EQ(context, (session::IlinkReplyContext{"a", "b", "c"}));
    chunks.push_back(base::count_chars(text));
    if (static_cast<int>(chunks.size()) == fail_at) return std::unexpected(Error("gateway refused"));
    return {};
  });
  EXPECT_EQ(send_ilink_text(*runtime, "ilink:u1", "x").error().message, "ilink 上下文未注册");
  register_ilink_context(*runtime, "ilink:u1", "a", "b", "c");
  ASSERT_TRUE(send_ilink_text(*runtime, "ilink:u1", std::string(4500, 'i')).has_value());
  EXPECT_EQ(chunks, (std::vector<std::size_t>{2000, 2000, 500}));
  chunks.clear();
  fail_at = 2;
  EXPECT_EQ(send_ilink_text(*runtime, "ilink:u1", std::string(4500, 'i')).error().message, "gateway refused");
  EXPECT_EQ(chunks, (std::vector<std::size_t>{2000, 2000}));
  install_ilink_sender({});
  EXPECT_FALSE(send_progress_to_channel(*runtime, "ilink:u1", "hello"));
  EXPECT_FALSE(session::take_direct_sent(runtime->progress, "ilink:u1"));
}

// The typing and heartbeat threads' clock, of the test's own: each wait records what was asked and
// moves that thread's time on at once; a wake-up that would lie past `horizon` ends the thread
// there, as the end of a turn that short would. Or, with no horizon, each wait holds until the
// turn's flag is set.
class WatchClock : public std::enable_shared_from_this<WatchClock> {
 public:
  explicit WatchClock(std::optional<std::chrono::milliseconds> horizon) : horizon_(horizon) {}

  ProgressWait wait() {
    // The threads keep the clock alive until they are done with it.
    return [this, self = shared_from_this()](const StopFlag& stop, std::chrono::milliseconds wait) {
      std::unique_lock lock(mu_);
      auto& thread = threads_[std::this_thread::get_id()];
      thread.waits.push_back(wait);
      ++waiting_;
      changed_.notify_all();
      bool go_on = false;
      if (horizon_) {
        thread.elapsed += wait;
        go_on = thread.elapsed <= *horizon_ && !stop->load();
      } else {
        lock.unlock();
        while (!stop->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
      }
      if (!go_on) ++ended_;
      changed_.notify_all();
      return go_on;
    };
  }
  // Blocks until `n` threads have waited at least once, or ended (a generous bound guards a hang).
  bool until_waiting(int n) { return until([&] { return waiting_ >= n; }); }
  bool until_ended(int n) { return until([&] { return ended_ >= n; }); }
  // The waits each thread asked for, the longest list first (the typing thread's).
  std::vector<std::vector<std::chrono::milliseconds>> waits() {
    std::lock_guard lock(mu_);
    std::vector<std::vector<std::chrono::milliseconds>> out;
    for (const auto& [id, thread] : threads_) out.push_back(thread.waits);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    return out;
  }

 private:
  struct Thread {
    std::chrono::milliseconds elapsed{0};
    std::vector<std::chrono::milliseconds> waits;
  };
  template <typename Done>
  bool until(Done done) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::minutes(2), done);
  }

  const std::optional<std::chrono::milliseconds> horizon_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::thread::id, Thread> threads_;  // guarded by mu_
  int waiting_ = 0;                            // guarded by mu_
  int ended_ = 0;                              // guarded by mu_
};

// The names of this process's threads.
std::vector<std::string> watch_thread_names() {
  std::vector<std::string> names;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name = zelt::testing::read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(std::move(name));
  }
  return names;
}

// A pooled Telegram turn of under 25 seconds: the typing action every 4 seconds and no heartbeat
// report, for the heartbeat's first wake-up comes at 25.
TEST_F(ChannelProgressTelegram, AWatchedTelegramTurnTypesEveryFourSecondsAndSendsNoEarlyHeartbeat) {
  const auto clock = std::make_shared<WatchClock>(std::chrono::milliseconds(24'999));
  {
    const auto guard = begin_remote_progress(runtime_, "telegram:42", kProgressT0, clock->wait());
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(clock->until_ended(2));
  }
  EXPECT_EQ(methods(), std::vector<std::string>(7, "sendChatAction"));  // at 0, 4, … 24 seconds
  for (const auto& r : server_.requests()) {
    EXPECT_EQ(r.target, "/botT0KEN/sendChatAction");
    EXPECT_EQ(json::parse(r.body), (json{{"chat_id", 42}, {"action", "typing"}}));
  }
  const auto waits = clock->waits();
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0], std::vector<std::chrono::milliseconds>(7, std::chrono::seconds(4)));
  EXPECT_EQ(waits[1], (std::vector<std::chrono::milliseconds>{std::chrono::seconds(25)}));
}

// Releasing the guard sets both flags; each thread ends at its next wake-up without another
// request. Both carry names within the 15 bytes Linux allows.
TEST_F(ChannelProgressTelegram, ReleasingAWatchEndsBothThreadsAtTheirNextWakeUp) {
  const auto clock = std::make_shared<WatchClock>(std::nullopt);
  {
    const auto guard = begin_remote_progress(runtime_, "telegram:42", kProgressT0, clock->wait());
    ASSERT_TRUE(guard.has_value());
    ASSERT_TRUE(clock->until_waiting(2));
    const auto names = watch_thread_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "chat-typing"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "chat-heartbeat"), names.end());
  }
  ASSERT_TRUE(clock->until_ended(2));
  EXPECT_EQ(methods(), (std::vector<std::string>{"sendChatAction"}));
}

// After a batch, the turn's chat gets its step summary through the runtime the channels installed.
TEST_F(ChannelProgressTelegram, ABatchOfAChatTurnSendsItsStepSummary) {
  install_channel_chat_sender(runtime_);
  server_.push(sent(7));
  session::Session session;
  session.remote_runtime = runtime_;
  session.remote_source_present = true;
  session.remote_source = "telegram:42";
  session::update_progress_from_tool(session, "读取 `a.md`", "read_file");
  ASSERT_EQ(methods(), (std::vector<std::string>{"sendMessage"}));
  const std::string text = texts().at(0);
  EXPECT_NE(text.find("🔄 正在进行：正在分析「a.md」的内容\n➡️ 下一步：\n分析读到的内容\n继续实现或修改"),
            std::string::npos)
      << text;
}

TEST(ChannelProgressGuard, ReleasingTheGuardEndsTheTurnsReporting) {
  const auto runtime = progress_runtime("");
  for (const char* source : {"lark:oc_1", "discord:123", "slack:C9"}) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(begin_remote_progress(runtime, source).has_value());
  }
  EXPECT_FALSE(begin_remote_progress(runtime, "ilink:u9").has_value());  // no context
  register_ilink_context(*runtime, "ilink:u9", "a", "b", "c");
  {
    auto guard = begin_remote_progress(runtime, "ilink:u9", kProgressT0);
    ASSERT_TRUE(guard.has_value());
    auto state = session::take_progress_state(runtime->progress, "ilink:u9");
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->started_at, kProgressT0);
    EXPECT_EQ(state->status_updated_at, kProgressT0);
    session::put_progress_state(runtime->progress, "ilink:u9", *state);
  }
  EXPECT_FALSE(session::take_progress_state(runtime->progress, "ilink:u9").has_value());
  EXPECT_FALSE(resolve_channel_target(*runtime, "ilink:u9").has_value());
}

// A new message that starts a turn empties the source's delivery bookkeeping first, so an empty
// final reply of this turn is not mistaken for one delivered piecemeal before.
TEST(ChannelProgressBookkeeping, ATurnOfANewMessageStartsWithNothingBooked) {
  ScriptedHttpServer model;
  config::AiConfig config = provider::client_testing::loopback_config(model);
  config.remote.remote_mirror_desktop_session = false;
  const auto runtime = session::new_runtime_state();
  session::book_direct_send(runtime->progress, "slack:C9", "earlier");
  {
    std::lock_guard lock(runtime->progress.claimed_final.mu);
    runtime->progress.claimed_final.value.emplace("slack:C9");
  }
  model.push(http::testing::text_reply("fresh answer"));
  EXPECT_EQ(handle_remote_inbound(runtime, config, "slack:C9", "hello", {}, std::nullopt), "fresh answer");
  EXPECT_FALSE(session::take_direct_sent(runtime->progress, "slack:C9"));
  EXPECT_FALSE(session::take_claimed_final(runtime->progress, "slack:C9"));
  std::lock_guard lock(runtime->progress.last_direct_text.mu);
  EXPECT_FALSE(runtime->progress.last_direct_text.value.contains("slack:C9"));
}

TEST(ChannelProgressSource, TheThreadsSourceBelongsToTheInstalledRuntime) {
  const auto installed = session::remote_runtime();
  const auto other = session::new_runtime_state();
  session::set_progress_source("telegram:1", *installed);
  EXPECT_EQ(session::current_progress_source(), "telegram:1");
  session::clear_progress_source_if("telegram:2", *installed);
  session::clear_progress_source_if("telegram:1", *other);
  EXPECT_EQ(session::current_progress_source(), "telegram:1");
  session::clear_progress_source_if("telegram:1", *installed);
  EXPECT_FALSE(session::current_progress_source().has_value());
  session::set_progress_source("telegram:1", *other);  // another generation
  EXPECT_FALSE(session::current_progress_source().has_value());
  session::set_progress_source(std::nullopt, *installed);
}

}  // namespace
}  // namespace zelt::remote
