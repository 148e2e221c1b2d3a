#include "ai/terminal/terminal_chat.hpp"

#include "ai/session/session.hpp"
#include "ai/slash/slash_executor.hpp"

#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/api_profile.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/conversation/conversation_index.hpp"
#include "ai/session/confirm_reply.hpp"
#include "ai/session/delegation/authorization.hpp"
#include "ai/slash/slash_catalogue.hpp"
#include "ai/terminal/line_sink.hpp"
#include "base/paths.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::terminal {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A console fed from a script of lines; what the chat writes is collected.
struct ScriptedConsole {
  std::vector<std::string> input;
  std::size_t next = 0;
  std::string out;
  std::string err;

  TerminalIo io() {
    return TerminalIo{
        .read_line = [this]() -> std::optional<std::string> {
          if (next >= input.size()) return std::nullopt;
          return input[next++];
        },
        .write_out = [this](std::string_view t) { out += t; },
        .write_err = [this](std::string_view t) { err += t; },
    };
  }
};

using TurnFn = std::function<session::TurnOutcome(session::Session&, const session::TurnRequest&,
                                                   const session::TurnSink&)>;

// A turn that answers `reply` (streamed when the configuration streams) and keeps it in the history.
TurnFn answering(std::string reply) {
  return [reply](session::Session& s, const session::TurnRequest& request,
                 const session::TurnSink& sink) -> session::TurnOutcome {
    if (request.config.streaming_enabled)
      session::emit_turn_event(sink, {provider::StreamEvent{provider::StreamEvent::TextDelta{reply}}});
    s.mutable_history().push_back(chat::text_message("assistant", reply));
    return reply;
  };
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The chat in a fresh project folder (the working directory) with a usable global configuration.
struct ChatFixture : ::testing::Test {
  zelt::testing::ScopedTempDir project;
  fs::path previous_cwd = fs::current_path();
  ScriptedConsole console;
  TurnFn turn = answering("答复");
  std::vector<std::string> turn_texts;

  void SetUp() override {
    fs::remove(base::data_dir() / "ai" / "config.json");
    config::AiConfig c;
    c.enabled = true;
    auto profile = config::new_api_profile("main", "Main");
    profile.base_url = "http://127.0.0.1:9/v1";
    profile.api_key = "sk-test";
    profile.model = "m1";
    c.api_profiles = {profile};
    c.active_api_id = "main";
    ASSERT_TRUE(config_store::save_ai_config(c));
    fs::current_path(project.path());
  }
  void TearDown() override { fs::current_path(previous_cwd); }

  TerminalContext context() {
    TerminalContext context{.io = console.io()};
    context.services.run_turn = [this](session::Session& s, const session::TurnRequest& r,
                                       const session::TurnSink& sink) {
      turn_texts.push_back(s.current_user_text.value_or(""));
      return turn(s, r, sink);
    };
    return context;
  }
  Result<void> chat(std::vector<std::string> lines, TerminalChatOptions options = {.agent = "assistant"}) {
    console.input = std::move(lines);
    return run_terminal_chat(options, std::nullopt, context());
  }
  nlohmann::json global_config() const {
    return nlohmann::json::parse(read_file(base::data_dir() / "ai" / "config.json"));
  }
};

TEST_F(ChatFixture, LineChatPrintsTheHeaderAnswersItsCommandsAndSaysGoodbye) {
  ASSERT_TRUE(chat({"/stream on x", "/stream ON", "/planmode 开", "/EXIT", "/nosuchcommand", "/help", "   "}));
  EXPECT_THAT(console.out,
              StartsWith("项目: " + fs::canonical(project.path()).string() +
                         "\nZelt 终端编码助手（流式 · 计划模式 关）\n"
                         "Agent: assistant · 模型: m1\n"
                         "输入消息开始对话，/help 查看命令，/delete 删除话题，/planmode on|off 切换计划模式，? 前缀单条开启，/exit 退出\n"
                         "待确认工具或权限时，可回复 1/2/3 或 允许/拒绝（与 Telegram/Web 相同）\n\n> "));
  EXPECT_THAT(console.out, HasSubstr("> 流式输出: 开\n\n> 用法: /stream on|off\n\n> "
                                     "计划模式: 开（先规划澄清，获批后再执行写操作）\n\n"
                                     // "/EXIT" and an unknown command print nothing
                                     "> > > " +
                                     slash::terminal_slash_help_text() + "\n\n> > 再见。\n"));
  EXPECT_TRUE(console.out.ends_with("再见。\n"));
  EXPECT_TRUE(turn_texts.empty());
}

TEST_F(ChatFixture, SwitchesSaveOnlyTheirKeyIntoTheGlobalFile) {
  // The run's model override must not reach the global file.
  ASSERT_TRUE(chat({"/stream off", "/planmode on", "/planmode", "/project /tmp/elsewhere"},
                   {.agent = "assistant", .model = "m2"}));
  EXPECT_THAT(console.out, HasSubstr("Agent: assistant · 模型: m2\n"));
  EXPECT_THAT(console.out, HasSubstr("计划模式: 开（远程可用 ? 前缀开启本会话）"));
  EXPECT_THAT(console.out, HasSubstr("项目目录: /tmp/elsewhere"));
  const auto global = global_config();
  EXPECT_EQ(global.at("streaming_enabled"), false);
  EXPECT_EQ(global.at("plan_first_enabled"), true);
  EXPECT_EQ(global.at("project_root"), "/tmp/elsewhere");
  EXPECT_EQ(global.at("api_profiles").at(0).at("model"), "m1");
}

TEST_F(ChatFixture, ProjectWithoutArgumentGoesToTheSharedGrammar) {
  ASSERT_TRUE(chat({"/project"}));
  EXPECT_THAT(console.out, Not(HasSubstr("项目目录:")));
  EXPECT_FALSE(global_config().contains("project_root") && global_config().at("project_root").is_string());
}

// A command typed without its argument asks for it: the console shows the request alone, without
// the marker that opens a reply box in a remote chat.
TEST_F(ChatFixture, ARequestForAMissingArgumentShowsNoRemoteMarkup) {
  ASSERT_TRUE(chat({"/search"}));
  EXPECT_THAT(console.out, HasSubstr("> 请回复搜索关键词（或「取消」）。\n\n> "));
  EXPECT_THAT(console.out, Not(HasSubstr("<!--")));
}

TEST_F(ChatFixture, StreamedRepliesAreNotPrintedTwiceAndUnstreamedOnesAfterTheTurn) {
  ASSERT_TRUE(chat({"你好", "/stream off", "再来"}));
  EXPECT_EQ(turn_texts, (std::vector<std::string>{"你好", "再来"}));
  // Streamed: the delta and the sink's line break; not streamed: a line break, the text, an empty line.
  EXPECT_THAT(console.out, HasSubstr("> 答复\n> 流式输出: 关\n\n> \n答复\n\n> 再见。\n"));
}

TEST_F(ChatFixture, AFailedTurnIsReportedAndTheChatGoesOn) {
  int calls = 0;
  turn = [&calls](session::Session& s, const session::TurnRequest& r, const session::TurnSink& sink) {
    if (calls++ == 0) return session::TurnOutcome(std::unexpected(provider::ApiError::network("连接失败")));
    return answering("好了")(s, r, sink);
  };
  ASSERT_TRUE(chat({"一", "二"}));
  EXPECT_THAT(console.err, HasSubstr("\n错误: "));
  EXPECT_THAT(console.err, HasSubstr("连接失败"));
  EXPECT_THAT(console.out, HasSubstr("好了\n"));
  EXPECT_TRUE(console.out.ends_with("再见。\n"));
}

// An answer to the request for consent to delegate is the session's to answer, whatever the
// state; any other message goes on to the model.
TEST_F(ChatFixture, AConsentAnswerTypedAsAMessageIsAnsweredWithoutATurn) {
  ASSERT_TRUE(chat({"允许委派", " 独立执行 ", "允许委派吧", "你好"}));
  EXPECT_EQ(turn_texts, (std::vector<std::string>{"允许委派吧", "你好"}));
  EXPECT_THAT(console.out, HasSubstr("> " + std::string(delegation::kDelegationAllowedReply) + "\n\n> " +
                                     std::string(delegation::kDelegationDeniedReply) + "\n\n> 答复"));
}

TEST_F(ChatFixture, QuestionMarkPrefixSetsOneMessagePlanMode) {
  bool plan_mode = false;
  turn = [&plan_mode](session::Session& s, const session::TurnRequest& r, const session::TurnSink& sink) {
    plan_mode = s.plan_mode;
    return answering("计划")(s, r, sink);
  };
  ASSERT_TRUE(chat({"？ 先想想", "?"}));
  EXPECT_EQ(turn_texts, (std::vector<std::string>{"先想想", "?"}));
  EXPECT_TRUE(plan_mode);
}

TEST_F(ChatFixture, SessionsListsTheAgentsConversationsWithALongAgentPushingColumns) {
  const std::string agent = "a-very-long-agent-id";
  conversation::ConversationMeta m;
  m.id = "conv-1";
  m.agent_id = agent;
  m.title = "旧话题";
  m.turn_count = 4;
  m.updated_at = 100;
  conversation::merge_save({m});
  ASSERT_TRUE(chat({"/sessions"}, {.agent = agent}));
  EXPECT_THAT(console.out, HasSubstr("conv-1" + std::string(32, ' ') + " " + agent + "     4  旧话题\n"));
}

TEST_F(ChatFixture, ResumeWithoutIdTakesTheNewestConversationAndRootlessOnesCount) {
  conversation::ConversationMeta rootless;
  rootless.id = "rootless-1";
  rootless.agent_id = "resumer";
  rootless.updated_at = 200;
  conversation::ConversationMeta elsewhere = rootless;
  elsewhere.id = "elsewhere-1";
  elsewhere.project_root = "/somewhere/else";
  elsewhere.updated_at = 300;
  conversation::merge_save({rootless, elsewhere});
  // The index names it but no snapshot exists: the chosen id shows in the load error.
  for (const char* word : {"", "last"}) {
    SCOPED_TRACE(word);
    const std::optional<std::string> id = *word ? std::optional<std::string>(word) : std::nullopt;
    auto picked = resume_terminal_chat({.agent = "resumer"}, id, std::nullopt, context());
    ASSERT_FALSE(picked);
    EXPECT_EQ(picked.error().message, "无法加载会话 `rootless-1`（文件不存在或已损坏）");
  }
}

TEST_F(ChatFixture, StartUpRefusesWithoutAUsableProfileAndAnUnknownConversation) {
  auto unknown = chat({}, {.agent = "assistant", .resume = "nope"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "无法加载会话 `nope`（文件不存在或已损坏）");
  auto none = resume_terminal_chat({.agent = "nobody-here"}, std::nullopt, std::nullopt, context());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "没有可恢复的会话（先运行 zelt-agent ai 开始一次对话）");

  ASSERT_TRUE(config_store::save_ai_config(config::AiConfig{}));
  auto unready = chat({});
  ASSERT_FALSE(unready);
  EXPECT_EQ(unready.error().message, "AI 未就绪：请先配置 API（zelt-agent config doctor / 编辑全局 config.json）");
}

// Typed answers reach the pending calls through the confirmation reply's services; this fake
// knows "1"/"允许" (run) and "2" (reject).
struct FakeConfirmReplies : session::ConfirmReplyServices {
  std::vector<std::string>* log = nullptr;
  std::string parse_confirm_choice(std::string_view line) override {
    return line == "允许" ? std::string("1") : std::string(line);
  }
  bool apply_confirm_choice(session::Session& s, std::string_view choice) override {
    if (s.pending_tool_calls.empty() || (choice != "1" && choice != "2")) return false;
    log->push_back(std::string(choice == "1" ? "ran " : "rejected ") + s.pending_tool_calls.front().call_id);
    s.pending_tool_calls.erase(s.pending_tool_calls.begin());
    return true;
  }
};

struct ConfirmFixture : ::testing::Test {
  ScriptedConsole console;
  session::Session session;
  std::vector<std::string> log;
  int passes = 0;

  void SetUp() override {
    auto fake = std::make_shared<FakeConfirmReplies>();
    fake->log = &log;
    session::install_confirm_reply_services(fake);
  }
  void TearDown() override { session::install_confirm_reply_services(nullptr); }

  // The first pass leaves two calls for the user; the next one answers.
  Result<TerminalTurnOutcome> run(std::vector<std::string> lines, bool yes) {
    console.input = std::move(lines);
    TerminalContext context{.io = console.io()};
    context.services.run_turn = [this](session::Session& s, const session::TurnRequest&,
                                       const session::TurnSink&) -> session::TurnOutcome {
      if (passes++ == 0) {
        s.pending_tool_calls = {{"c1", "write_file", "写入 a.txt"}, {"c2", "run_command", "ls"}};
        return std::string();
      }
      return std::string("完成");
    };
    context.services.run_decided_tool_call = [this](session::Session& s, std::size_t i) -> Result<void> {
      log.push_back("ran " + s.pending_tool_calls.at(i).call_id);
      s.pending_tool_calls.erase(s.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(i));
      return {};
    };
    context.services.reject_tool_call = [this](session::Session& s, std::size_t i) {
      log.push_back("rejected " + s.pending_tool_calls.at(i).call_id);
      s.pending_tool_calls.erase(s.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(i));
    };
    config::AgentProfile agent;
    agent.id = "assistant";
    return run_terminal_turn(session, agent, std::nullopt, yes, context);
  }
};

TEST_F(ConfirmFixture, AnswersRunOrRejectAndUnknownWordsAskAgain) {
  auto outcome = run({"abc", "允许", "2"}, false);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(outcome->text, "完成");
  EXPECT_EQ(log, (std::vector<std::string>{"ran c1", "rejected c2"}));
  EXPECT_EQ(console.err, terminal_confirm_legend() +
                             "🔧 write_file · 写入 a.txt\n确认> "
                             "无法识别：abc（可用 1/2/3 或 允许/拒绝，//help 查看）\n"
                             "🔧 write_file · 写入 a.txt\n确认> "
                             "🔧 run_command · ls\n确认> ");
}

TEST_F(ConfirmFixture, EndOfInputRejectsAndTheTurnGoesOn) {
  auto outcome = run({"1"}, false);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->text, "完成");
  EXPECT_EQ(log, (std::vector<std::string>{"ran c1", "rejected c2"}));
  EXPECT_EQ(passes, 2);
}

TEST_F(ConfirmFixture, YesRunsEveryCallWithoutAskingOrTheLegend) {
  auto outcome = run({}, true);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(log, (std::vector<std::string>{"ran c1", "ran c2"}));
  EXPECT_EQ(console.err, "");
}

// The system notes a turn adds reach the error stream once each, as they join the UI list: the
// one of the model's pass before the calls are asked about, the one of a call after its answer.
// Notes from before the turn and the other messages are not printed (the calls run under `yes`);
// standard output keeps only the reply, and a note shows no remote chat's markup.
TEST_F(ConfirmFixture, TheSystemNotesOfATurnArePrintedOnceAsTheyJoin) {
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, "旧的提示"));
  TerminalContext context{.io = console.io()};
  context.services.run_turn = [this](session::Session& s, const session::TurnRequest&,
                                     const session::TurnSink&) -> session::TurnOutcome {
    if (passes++ > 0) return std::string("完成");
    s.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::Assistant, "我来写"));
    s.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::System, "📣 请授权"));
    s.pending_tool_calls = {{"c1", "write_file", "写入 a.txt"}, {"c2", "run_command", "ls"}};
    return std::string();
  };
  context.services.run_decided_tool_call = [this](session::Session& s, std::size_t i) -> Result<void> {
    if (s.pending_tool_calls.at(i).call_id == "c2")
      s.mutable_ui_messages().push_back(
          chat::ui_text_message(chat::UiRole::System, std::string(slash::kForceReplyMarker) + "⚠️ 已建检查点"));
    s.pending_tool_calls.erase(s.pending_tool_calls.begin() + static_cast<std::ptrdiff_t>(i));
    return {};
  };
  auto outcome = run_terminal_turn(session, config::AgentProfile{}, std::nullopt, true, context);
  ASSERT_TRUE(outcome) << outcome.error().message;
  EXPECT_EQ(console.out, "");
  EXPECT_EQ(console.err, "\n📣 请授权\n\n⚠️ 已建检查点\n");
}

TEST_F(ConfirmFixture, TheTurnStopsAfterTwentyFourPasses) {
  console.input.clear();
  TerminalContext context{.io = console.io()};
  int calls = 0;
  context.services.run_turn = [&calls](session::Session& s, const session::TurnRequest&,
                                       const session::TurnSink&) -> session::TurnOutcome {
    ++calls;
    s.pending_tool_calls = {{"c", "write_file", "x"}};
    return std::string();
  };
  context.services.run_decided_tool_call = [](session::Session& s, std::size_t) -> Result<void> {
    s.pending_tool_calls.clear();
    return {};
  };
  auto outcome = run_terminal_turn(session, config::AgentProfile{}, std::nullopt, true, context);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().message, "达到最大轮次");
  EXPECT_EQ(calls, 24);
}

TEST(PlanModePrefix, OnlyAMarkFollowedByTextCounts) {
  const struct {
    const char* text;
    std::optional<std::string> rest;
  } cases[] = {
      {"? 写个计划", "写个计划"}, {"？做", "做"},     {"\u3000 ?  x", "x"},
      {"?", std::nullopt},        {"？", std::nullopt}, {"x?", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(strip_plan_mode_prefix(c.text), c.rest);
  }
}

TEST(TurnAgent, AnUnknownAgentFallsBackToTheBuiltInAssistant) {
  session::Session s;
  s.agent_id = "nobody";
  auto agent = resolve_turn_agent(s, std::nullopt);
  ASSERT_TRUE(agent) << agent.error().message;
  EXPECT_EQ(agent->id, "assistant");
}

TEST(LineModeSink, WritesDeltasWhereTheyBelongAndMarksStreamed) {
  ScriptedConsole console;
  LineModeSink sink{.io = console.io()};
  const auto turn_sink = sink.as_turn_sink();
  using E = provider::StreamEvent;
  turn_sink({E{E::ReasoningDelta{"想"}}});
  EXPECT_FALSE(sink.streamed->load());
  turn_sink({E{E::TextDelta{"答"}}});
  turn_sink({E{E::TextDelta{"案"}}});
  turn_sink({E{E::Error{"坏了"}}});
  turn_sink({session::TurnEvent::Status{"重试"}});
  turn_sink({E{E::FinishReason{"stop"}}});
  EXPECT_TRUE(sink.streamed->load());
  EXPECT_EQ(console.out, "答案");
  EXPECT_EQ(console.err, "\x1b[90m想\x1b[0m\n错误: 坏了\n\n[重试]\n");
}

}  // namespace
}  // namespace zelt::terminal
