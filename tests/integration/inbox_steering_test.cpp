// Messages that reach a busy session through the real zelt-agent binary: steering typed in the
// line chat waits in the durable inbox journal under `ai/inbox` of the data folder, survives a
// restart and reaches the next request; a second process on the same data folder runs without
// the durable inbox.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
namespace scripted = http::testing;

// The events of every journal of the inbox folder that mentions `text`, in file order.
std::vector<json> inbox_steering_events(const fs::path& data_dir, std::string_view text) {
  std::vector<json> events;
  const fs::path folder = data_dir / "ai" / "inbox";
  if (!fs::is_directory(folder)) return events;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (file.path().extension() != ".jsonl") continue;
    const std::string content = read_file(file.path());
    if (content.find(text) == std::string::npos) continue;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) events.push_back(json::parse(line));
  }
  return events;
}

class InboxSteering : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(run({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model.url("/v1"), "zh");
  }
  RunResult run(const std::vector<std::string>& args) {
    return run_program(agent_binary(), args, loopback_model_environment(data_dir()), project_.path());
  }
  RunResult run_with_input(const std::vector<std::string>& args, std::string_view input) {
    return run_program_with_input(agent_binary(), args, loopback_model_environment(data_dir()), project_.path(),
                                  input);
  }

  scripted::ScriptedHttpServer model;

 private:
  TempDir project_;
};

TEST_F(InboxSteering, SteeringTypedInTheLineChatWaitsInTheInboxUntilTheNextRequest) {
  const RunResult typed = run_with_input({"ai", "-y"}, "/steer 不对，用 yarn\n");
  ASSERT_EQ(typed.exit_code, 0) << typed.err;
  EXPECT_THAT(typed.out + typed.err, HasSubstr("↪ 已记录纠偏，将在下一轮工具循环前注入：不对，用 yarn"));
  EXPECT_THAT(typed.out + typed.err, HasSubstr("↪ 纠偏: 不对，用 yarn"));
  EXPECT_TRUE(model.requests().empty());

  // The journal holds the steering, enqueued under the agent's steering key; the process ended.
  std::vector<json> events = inbox_steering_events(data_dir(), "不对，用 yarn");
  ASSERT_EQ(events.size(), 1u);
  const json& entry = events[0].at("entry");
  EXPECT_EQ(events[0].at("op"), "enqueue");
  EXPECT_EQ(entry.at("conversation_id"), "agent:assistant");
  EXPECT_EQ(entry.at("source"), "desktop:steer");
  EXPECT_EQ(entry.at("kind"), "steer");
  EXPECT_EQ(entry.at("phase"), "next_step");
  EXPECT_EQ(entry.at("status"), "pending");
  const std::string id = entry.at("id");

  // A new process takes it into its first request, and the journal records that "driver" used it.
  model.push(scripted::text_reply("好的，改用 yarn 安装。"));
  const RunResult next = run({"ai", "-y", "-m", "安装依赖"});
  ASSERT_EQ(next.exit_code, 0) << next.err;
  EXPECT_THAT(next.out, HasSubstr("好的，改用 yarn 安装。"));
  ASSERT_EQ(model.requests().size(), 1u);
  const json messages = json::parse(model.requests()[0].body).at("messages");
  bool carried = false;
  for (const auto& message : messages)
    if (message.at("role") == "user" && message.at("content").is_string() &&
        message.at("content").get<std::string>().find("（用户纠偏 · 当前任务进行中）\n不对，用 yarn") !=
            std::string::npos)
      carried = true;
  EXPECT_TRUE(carried) << messages.dump(2);

  events = inbox_steering_events(data_dir(), "不对，用 yarn");
  ASSERT_EQ(events.size(), 3u) << json(events).dump(2);
  EXPECT_EQ(events[1].at("op"), "claim");
  EXPECT_EQ(events[1].at("owner"), "driver");
  EXPECT_EQ(events[1].at("ids"), json::array({id}));
  EXPECT_EQ(events[2].at("op"), "consume");
  EXPECT_EQ(events[2].at("id"), id);

  // Used once: a third process finds nothing waiting.
  model.push(scripted::text_reply("完成。"));
  ASSERT_EQ(run({"ai", "-y", "-m", "再看看"}).exit_code, 0);
  EXPECT_EQ(json::parse(model.requests()[1].body).dump().find("不对，用 yarn"), std::string::npos);
}

class InboxOwner : public Serve {
 protected:
  scripted::ScriptedHttpServer model;
};

TEST_F(InboxOwner, AChatBesideARunningServerWarnsThatTheInboxIsTakenAndStillAnswers) {
  extra_env_ = {{"http_proxy", ""}, {"https_proxy", ""}, {"all_proxy", ""}, {"HTTP_PROXY", ""},
                {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""}, {"no_proxy", "127.0.0.1"}};
  ASSERT_EQ(run({"config", "init"}).exit_code, 0);
  configure_scripted_model(data_dir(), model.url("/v1"), "zh");
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));

  model.push(scripted::text_reply("你好，我在。"));
  const RunResult chat = run({"ai", "-y", "-m", "你好"});
  ASSERT_EQ(chat.exit_code, 0) << chat.err;
  EXPECT_THAT(chat.out, HasSubstr("你好，我在。"));
  const std::string log = read_all(data_dir() / "logs" / "zelt-agent.log");
  EXPECT_THAT(log, HasSubstr("[inbox.owner_busy] 另一个进程已持有 inbox owner 锁（"));
  EXPECT_THAT(log, HasSubstr("）；本进程回退旧队列"));

  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
}

}  // namespace
}  // namespace zelt::testing
