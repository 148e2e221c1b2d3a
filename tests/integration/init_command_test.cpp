// `zelt-agent init --no-interactive` through the real binary, with standard input not a
// terminal: its lines step by step, the tokens it writes, and the refusals that end it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/serve_fixture.hpp"
#include "tests/integration/tmux_driver.hpp"

namespace zelt::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class InitCommand : public Serve {
 protected:
  void SetUp() override { bind_ = "127.0.0.1:" + std::to_string(free_loopback_port()); }
  void TearDown() override {
    run({"stop"});
    Serve::TearDown();
  }
  std::string bind_;
};

TEST_F(InitCommand, ADirectRunPrintsItsStepsAndStartsTheServer) {
  const RunResult r = run({"init", "--no-interactive", "--bind", bind_});
  ASSERT_EQ(r.exit_code, 0) << r.err << r.out;
  const std::string keys = (data_dir() / "keys" / "tokens.env").string();
  EXPECT_THAT(r.out, ::testing::StartsWith("=== zelt-agent 初始化引导 ===\n\n✓ 监听地址已写入: " +
                                           (data_dir() / "zelt-agent.bind").string() + " → " + bind_ + "\n"
                                           "○ 未设置连接密码（本机 127.0.0.1 监听可不设）\n"
                                           "  设置方式: zelt-agent init --generate-tokens（随机生成）\n"
                                           "        或: zelt-agent init --token <token> --admin-token <token>\n"
                                           "○ 未启用 HTTPS（纯 HTTP）\n"
                                           "  启用方式: zelt-agent init --tls（自动生成证书）\n"
                                           "        或: zelt-agent init --tls-cert <cert.pem> --tls-key <key.pem>\n\n"
                                           "○ AI 尚未就绪（未配置可用的 api_profiles）\n"));
  EXPECT_THAT(r.out, HasSubstr("\n启动服务… 已启动 (" + bind_ + ")\n\n○ 开机自启未注册\n"));
  EXPECT_THAT(r.out, HasSubstr("请在浏览器中打开配置页面完成剩余设置:\n\n    http://" + bind_ + "/admin\n\n"));
  EXPECT_THAT(r.out, HasSubstr("提示: 使用 `zelt-agent init --open` 可直接打开配置页\n"));
  EXPECT_THAT(r.out, ::testing::EndsWith("  source ~/.zshrc\n\n=== 引导完成 ===\n"));
  EXPECT_EQ(read_all(data_dir() / "zelt-agent.bind"), bind_);
  EXPECT_TRUE(answers("http://" + bind_));

  // A second run finds the server running and the address unchanged.
  const RunResult again = run({"init", "--no-interactive"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("启动服务… 已在运行 (" + bind_ + ")\n"));
  EXPECT_THAT(again.out, Not(HasSubstr("监听地址已写入")));
}

TEST_F(InitCommand, TokensGeneratedThenATokenAloneReplacesTheFile) {
  RunResult r = run({"init", "--no-interactive", "--bind", bind_, "--generate-tokens"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string tokens = (data_dir() / "keys" / "tokens.env").string();
  EXPECT_THAT(r.out, HasSubstr("✓ 连接密码已写入: " + tokens + "\n  环境变量（优先级更高，可选写入 ~/.zshrc / ~/.bashrc）:\n    export ZELT_AGENT_TOKEN="));
  EXPECT_THAT(r.out, HasSubstr("\n    export ZELT_AGENT_ADMIN_TOKEN="));
  EXPECT_THAT(read_all(tokens), HasSubstr("ZELT_AGENT_ADMIN_TOKEN="));

  r = run({"init", "--no-interactive", "--token", "only-api"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_all(tokens), "# zelt-agent 连接 Token（勿提交版本库）\nZELT_AGENT_TOKEN=only-api\n");

  r = run({"init", "--no-interactive"});
  EXPECT_THAT(r.out, HasSubstr("✓ 已存在连接密码: " + tokens + "\n  也可用环境变量覆盖（优先级更高）:\n    export ZELT_AGENT_TOKEN=***\n"));
}

TEST_F(InitCommand, RefusalsThatEndTheRun) {
  RunResult r = run({"init", "--no-interactive", "--bind", "0.0.0.0:" + std::to_string(free_loopback_port())});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("✗ 非本机 bind 必须设置连接密码（Token）\n  请使用: zelt-agent init --bind 0.0.0.0:"));
  EXPECT_THAT(r.err, HasSubstr("非本机 bind 时必须设置 ZELT_AGENT_TOKEN 与 ZELT_AGENT_ADMIN_TOKEN"));
  EXPECT_THAT(r.out, Not(HasSubstr("启动服务")));

  r = run({"init", "--no-interactive", "--bind", bind_, "--tls-cert", "/x/cert.pem"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("请同时指定 --tls-cert 与 --tls-key"));
}

// With no option and a terminal on standard input, the guide asks; a yes/no answer in capitals or
// between blanks counts, "ja" asks again.
TEST_F(InitCommand, TheDialogueOnATerminal) {
  std::map<std::string, std::string> vars = env();
  vars["ZELT_DATA_DIR"] = data_dir().string();
  vars["ZELT_AGENT_NO_REEXEC"] = "1";
  vars["LANG"] = "C.UTF-8";
  for (auto it = vars.begin(); it != vars.end();) it = it->second.empty() ? vars.erase(it) : std::next(it);
  TmuxDriver tui("unset ZELT_AGENT_TOKEN ZELT_AGENT_ADMIN_TOKEN; exec '" + agent_binary().string() + "' init", vars,
                 data_dir(), 120, 60);
  std::string last;
  const auto answer = [&](std::string_view prompt, std::string_view text) {
    ASSERT_TRUE(tui.wait_for(prompt, &last)) << "wanted: " << prompt << "\n" << last;
    tui.type(text);
    tui.keys({"Enter"});
  };
  ASSERT_NO_FATAL_FAILURE(answer("监听地址 [127.0.0.1:9876]:", bind_));
  ASSERT_NO_FATAL_FAILURE(answer("是否启用 HTTPS（TLS 加密）？ [y/N]:", "ja"));
  ASSERT_NO_FATAL_FAILURE(answer("请输入 y 或 n（回车取默认值）。", "n"));
  ASSERT_NO_FATAL_FAILURE(answer("是否设置 Admin Token（Web 管理页密码）？ [Y/n]:", " y "));
  ASSERT_NO_FATAL_FAILURE(answer("自动生成随机 Admin Token？ [Y/n]:", "Yes"));
  ASSERT_NO_FATAL_FAILURE(answer("是否设置 API Token（OpenAI 网关 / IDE 连接密码）？ [Y/n]:", "n"));
  ASSERT_NO_FATAL_FAILURE(answer("是否注册开机自启（登录后自动运行）？ [Y/n]:", "n"));
  ASSERT_NO_FATAL_FAILURE(answer("是否用默认浏览器打开配置页？ [Y/n]:", "n"));
  ASSERT_TRUE(tui.wait_for("=== 引导完成 ===", &last, std::chrono::seconds(20))) << last;
  const std::string tokens = read_all(data_dir() / "keys" / "tokens.env");
  EXPECT_THAT(tokens, HasSubstr("ZELT_AGENT_ADMIN_TOKEN="));
  EXPECT_THAT(tokens, Not(HasSubstr("ZELT_AGENT_TOKEN=")));
  EXPECT_EQ(read_all(data_dir() / "zelt-agent.bind"), bind_);
}

}  // namespace
}  // namespace zelt::testing
