#include "agent/cli/dispatch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/cli/inline_commands.hpp"

namespace zelt::cli {
namespace {

TEST(KeysGenerateRequestTest, SortsHostsAndTurnsOnlyFlagsIntoWhatToMake) {
  const struct {
    std::vector<std::string> hosts;
    std::vector<std::string> sent;
  } cases[] = {
      {{}, {"127.0.0.1", "localhost"}},
      {{"localhost", "127.0.0.1", "localhost"}, {"127.0.0.1", "localhost"}},
      {{"b", "a", "b"}, {"a", "b"}},
      {{"192.168.1.10"}, {"192.168.1.10"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.hosts));
    KeysCommand::Generate options;
    options.hosts = c.hosts;
    EXPECT_EQ(build_keys_generate_request(options, "/keys").hosts, c.sent);
  }

  KeysCommand::Generate options;
  options.tokens_only = true;
  options.tls_only = true;
  options.mtls = true;
  KeysGenerateRequest request = build_keys_generate_request(options, "/keys");
  EXPECT_EQ(request.out_dir, std::filesystem::path("/keys"));
  EXPECT_FALSE(request.make_tokens);
  EXPECT_FALSE(request.make_tls);
  EXPECT_TRUE(request.mtls);
  EXPECT_FALSE(request.force);

  options = {};
  options.dir = "/elsewhere";
  options.api_token_only = true;
  request = build_keys_generate_request(options, "/keys");
  EXPECT_EQ(request.out_dir, std::filesystem::path("/elsewhere"));
  EXPECT_TRUE(request.make_tokens && request.make_tls && request.api_token_only);
}

TEST(ToggleStateTest, EnabledUnlessOnlyDisableIsGiven) {
  EXPECT_TRUE(wanted_enabled_state(false, false));
  EXPECT_TRUE(wanted_enabled_state(true, false));
  EXPECT_FALSE(wanted_enabled_state(false, true));
  EXPECT_TRUE(wanted_enabled_state(true, true));
}

TEST(DispatchTest, ChecksTheCertificatePairBeforeAnythingElse) {
  for (bool detach : {false, true}) {
    Serve serve{.bind = "127.0.0.1:9876"};
    serve.tls_key = "k.pem";
    serve.detach = detach;
    auto outcome = dispatch_command(Cli{serve});
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "请同时指定 --tls-cert 与 --tls-key");
  }
}

TEST(InfoTextTest, ShowsUnknownExecutableAndTheConfigurationStatus) {
  InfoFacts facts{.config_path = "/d/ai/config.json", .data_dir = "/d", .log_file = "/d/logs/zelt-agent.log"};
  std::string text = info_text(facts);
  EXPECT_THAT(text, ::testing::HasSubstr("可执行文件:  未知\nglobal config: /d/ai/config.json\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("ai_enabled: false\nready: false\n\n"));

  facts.executable = "/bin/zelt-agent";
  facts.config = core::AiConfigStatus{.enabled = true, .ready = false};
  text = info_text(facts);
  EXPECT_THAT(text, ::testing::HasSubstr("可执行文件:  /bin/zelt-agent\n"));
  EXPECT_THAT(text, ::testing::HasSubstr("ai_enabled: true\nready: false\n"));
}

TEST(LogsTextTest, OpenReportsTheFileOrTheError) {
  bool opened_chat = false;
  LogFiles files{
      .main_log = "/l/zelt-agent.log",
      .chat_log = "/l/zelt-agent-chat.log",
      .log_dir = "/l",
      .tail = [](const std::filesystem::path&, std::size_t) -> std::vector<std::string> {
        ADD_FAILURE() << "tail must not run with --open";
        return {};
      },
      .open = [&](bool chat) -> Result<void> {
        opened_chat = chat;
        return {};
      },
  };
  EXPECT_EQ(logs_text(Logs{.open = true, .tail = true, .chat = true}, files).value(), "已打开: /l/zelt-agent-chat.log\n");
  EXPECT_TRUE(opened_chat);

  files.open = [](bool) -> Result<void> { return std::unexpected(Error("无法打开日志: no opener")); };
  EXPECT_EQ(logs_text(Logs{.open = true}, files).error().message, "无法打开日志: no opener");
}

}  // namespace
}  // namespace zelt::cli
