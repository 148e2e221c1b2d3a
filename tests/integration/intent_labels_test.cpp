// What a user message means, through the real binary against a scripted model on loopback: an
// idle session takes it as its request and the next message is weighed against it, the intent rules decide a clear message without asking
// the model, shadow mode asks it and records both labels in the audit log, and the resume of a
// turn cut off by a killed process tells the next request what that turn already did.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/platform/child_process.hpp"
#include "tests/integration/harness.hpp"

extern char** environ;

namespace zelt::testing {
namespace {

using nlohmann::json;
namespace scripted = http::testing;

constexpr std::string_view kIntentSystemPrompt = "你是意图分类器。只输出一行 JSON，不要 markdown，不要解释。";

class IntentLabels : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    write_file(project_.path() / "notes.txt", "买牛奶");
  }

  void configure_mode(const std::string& mode) {
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh",
                             [&](json& c) { c["task"]["intent_classifier"]["mode"] = mode; });
  }

  RunResult chat(const std::vector<std::string>& args, std::string_view input = {}) {
    return run_program_with_input(agent_binary(), args, loopback_model_environment(data_dir()), project_.path(),
                                  input);
  }

  // `zelt-agent ARGS` started in the project folder, its output discarded; not waited for.
  std::optional<platform::ChildProcess> start_agent(const std::vector<std::string>& args) {
    platform::ChildLaunch launch;
    launch.program = agent_binary().string();
    launch.argv = {"zelt-agent"};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    const auto vars = loopback_model_environment(data_dir());
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      if (!vars.contains(entry.substr(0, entry.find('=')))) launch.environment.push_back(entry);
    }
    for (const auto& [name, value] : vars)
      if (!value.empty()) launch.environment.push_back(name + "=" + value);
    launch.working_dir = project_.path();
    auto quiet = platform::above_standard_streams(platform::UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    if (quiet) {
      launch.stdout_fd = quiet->get();
      launch.stderr_to_stdout = true;
    }
    auto child = platform::ChildProcess::spawn(launch);
    if (!child) {
      ADD_FAILURE() << child.error().message();
      return std::nullopt;
    }
    return std::move(*child);
  }

  std::vector<std::string> audit_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(data_dir() / "ai" / "intent_audit.jsonl"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // The texts of the messages of request `i`.
  std::vector<std::string> message_texts(std::size_t i) const {
    std::vector<std::string> texts;
    const json body = json::parse(model_.requests().at(i).body);
    for (const json& m : body.at("messages"))
      if (m.contains("content") && m["content"].is_string()) texts.push_back(m["content"]);
    return texts;
  }

  scripted::ScriptedHttpServer model_;
  TempDir project_;
};

// A new topic is certain by its wording: no classifier request, and its hint is none.
TEST_F(IntentLabels, ANewTopicAsksNoClassifier) {
  configure_mode("on");
  model_.push(scripted::text_reply("好的，我们聊天气。"));
  const RunResult run = chat({"ai", "-y", "-m", "新话题：帮我查天气"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(model_.requests().size(), 1u);
  EXPECT_EQ(model_.requests()[0].body.find(kIntentSystemPrompt), std::string::npos);
  for (const std::string& text : message_texts(0)) EXPECT_FALSE(text.starts_with("（系统提示：")) << text;
  EXPECT_TRUE(audit_lines().empty());
}

// A weak rule verdict in mode `on` waits for the model, whose confident label steers the hint.
TEST_F(IntentLabels, OnAsksFirstAndTheModelsLabelGivesTheHint) {
  configure_mode("on");
  model_.push(scripted::completion_reply(R"({"primary_intent":"consultation","confidence":0.9})"));
  model_.push(scripted::text_reply("好"));
  const RunResult run = chat({"ai", "-y", "-m", "随便说点什么吧"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(model_.requests().size(), 2u);
  EXPECT_NE(model_.requests()[0].body.find(kIntentSystemPrompt), std::string::npos);
  EXPECT_NE(model_.requests()[1].body.find("（系统提示：这是知识咨询/解释类问题"), std::string::npos);
  const auto lines = audit_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(json::parse(lines[0])["mode"], "on");
}

// Shadow mode asks the model beside the turn (which of the two reaches it first is not fixed: the
// classifier's answer waits for the request that carries its prompt); the line lands once the
// model answered.
TEST_F(IntentLabels, ShadowAsksBesideTheTurnAndRecordsBothLabels) {
  configure_mode("shadow");
  model_.push_for(std::string(kIntentSystemPrompt),
                  scripted::completion_reply(R"({"primary_intent":"casual_detour","confidence":0.6})"));
  // The turn's answer waits until the line is there, so the process is still running when the
  // worker writes it.
  auto written = std::make_shared<scripted::Gate>();
  scripted::ScriptedResponse reply = scripted::text_reply("notes.txt 里写着：买牛奶");
  reply.before_head = {scripted::WaitFor{written}};
  model_.push(std::move(reply));
  auto child = start_agent({"ai", "-y", "-m", "帮我看看 notes.txt 写了什么"});
  ASSERT_TRUE(child);
  for (int i = 0; i < 2000 && audit_lines().empty(); ++i) ::poll(nullptr, 0, 10);
  written->open();
  const auto ended = child->wait(std::chrono::seconds(60));
  ASSERT_TRUE(ended && *ended);
  EXPECT_EQ(**ended, (platform::ChildExit{0, std::nullopt}));
  std::size_t classifier_requests = 0;
  for (const auto& request : model_.requests())
    classifier_requests += request.body.find(kIntentSystemPrompt) != std::string::npos ? 1 : 0;
  EXPECT_EQ(classifier_requests, 1u);
  const auto lines = audit_lines();
  ASSERT_EQ(lines.size(), 1u);
  const json line = json::parse(lines[0]);
  EXPECT_EQ(line["mode"], "shadow");
  EXPECT_EQ(line["llm_intent"], "casual_detour");
  EXPECT_EQ(line["text"], "帮我看看 notes.txt 写了什么");
}

// A message to a session with nothing in hand is taken as its new request, which the log shows.
TEST_F(IntentLabels, AnIdleSessionTakesTheMessageAsItsRequest) {
  configure_mode("off");
  model_.push(scripted::text_reply("好的，我看看登录页。"));
  const RunResult run = chat({"ai", "-y", "-m", "修一下登录页"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::string log = read_file(data_dir() / "logs" / "zelt-agent.log");
  EXPECT_NE(log.find("[ai.queue] 收到消息 · 判据=空闲（直接处理）：current=false 任务描述=\"\""), std::string::npos)
      << log;
}

// The next message of the same session meets that request: a pause is set aside and a question
// becomes the new request, segment by segment, while the turn still answers the whole message.
TEST_F(IntentLabels, TheNextMessageIsWeighedAgainstTheRequestInHand) {
  configure_mode("off");
  model_.push(scripted::text_reply("好的，我看看登录页。"));
  model_.push(scripted::text_reply("闭包是捕获了外部变量的函数。"));
  const RunResult run = chat({"ai", "-y"}, "修一下登录页\n先暂停一下登录页，另外什么是闭包？\n");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const auto requests = model_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[1].body.find("先暂停一下登录页，另外什么是闭包？"), std::string::npos) << requests[1].body;
  const std::string log = read_file(data_dir() / "logs" / "zelt-agent.log");
  for (const std::string_view line :
       {"[ai.queue] 收到消息 · 判据=当前请求不变：segment=\"先暂停一下登录页，\" 任务描述=\"用户请求: 修一下登录页\"",
        "[ai.queue] 收到消息 · 判据=新请求：segment=\"什么是闭包？\" 任务描述=\"用户请求: 什么是闭包？\""})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A turn cut off while the model held its answer: `/resume last` puts the notice of what the turn
// did into the next request.
TEST_F(IntentLabels, AResumedTurnTellsTheNextRequestWhatItDid) {
  configure_mode("off");
  model_.push(scripted::tool_reply("call_1", "read_file", R"({"path":"notes.txt"})"));
  auto never = std::make_shared<scripted::Gate>();
  scripted::ScriptedResponse held = scripted::text_reply("never sent");
  held.before_head = {scripted::WaitFor{never}};
  model_.push(std::move(held));
  auto child = start_agent({"ai", "-y", "-m", "读一下 notes.txt"});
  ASSERT_TRUE(child);
  ASSERT_TRUE(model_.wait_for_requests(2, std::chrono::seconds(60)));
  ASSERT_TRUE(child->send_signal(SIGKILL));
  const auto ended = child->wait(std::chrono::seconds(20));
  ASSERT_TRUE(ended && *ended);
  never->open();
  const json index = json::parse(read_file(data_dir() / "ai" / "conversations" / "index.json")).at("conversations");
  ASSERT_EQ(index.size(), 1u) << index.dump();
  const std::string id = index.at(0).at("id");

  model_.push(scripted::text_reply("已核对"));
  const RunResult resumed = chat({"resume", id, "-y"}, "/resume last\n继续\n");
  ASSERT_EQ(resumed.exit_code, 0) << resumed.err;
  ASSERT_EQ(model_.requests().size(), 3u);
  std::string notice;
  for (const std::string& text : message_texts(2))
    if (text.starts_with("（系统 Resume 摘要：")) notice = text;
  ASSERT_FALSE(notice.empty()) << model_.requests()[2].body;
  EXPECT_NE(notice.find("\n已完成工具（写/外部副作用不要重复；读类可重新核对）：\n- read_file `call_1` · ok"),
            std::string::npos)
      << notice;
  EXPECT_NE(notice.find("\n没有可用检查点。\n继续时："), std::string::npos) << notice;
}

}  // namespace
}  // namespace zelt::testing
