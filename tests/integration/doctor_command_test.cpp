// `zelt-agent doctor` through the real binary: the web access report without a server, against a
// plain-HTTP server, and the advice for a bind on every interface.
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using ::testing::HasSubstr;

class Doctor : public Serve {};

TEST_F(Doctor, WithoutAServerEveryCheckFailsAndTheExitStatusIsOne) {
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  std::ofstream(data_dir() / "zelt-agent.bind") << bind;
  const RunResult r = run({"doctor"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "=== zelt-agent Web 访问诊断 ===\n\nbind:      " + bind +
                       "\n期望协议:  http\n\n"
                       "[1] 服务进程\n  ✗ 未发现 pid 文件，服务未在运行\n"
                       "[2] 端口监听\n  ✗ " + bind + " 无监听，服务未启动或端口被占用\n"
                       "[3] HTTP / HTTPS 探测\n  ✗ HTTP /health 无法连接\n"
                       "[4] Web 管理页\n  ✗ http://" + bind + "/admin 无法访问\n"
                       "[5] TLS 证书\n  ○ 未启用 TLS（纯 HTTP，无证书检查）\n"
                       "[6] 访问建议\n  ○ 当前绑定 loopback（仅本机可访问）:\n    本机请打开: http://" + bind +
                       "/admin\n    局域网其他设备无法访问；如需局域网访问，请执行:\n    zelt-agent init --bind 0.0.0.0:" +
                       bind.substr(bind.rfind(':') + 1) +
                       "\n\n结论: 发现问题，请按上面的 ✗ 项修复后重试。\n快速修复: zelt-agent init --tls --generate-tokens\n\n");
}

TEST_F(Doctor, APlainServerPassesEveryCheck) {
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  const RunResult r = run({"doctor"});
  EXPECT_EQ(r.exit_code, 0) << r.out;
  EXPECT_THAT(r.out, HasSubstr("  ✓ 进程存活 (pid=" + std::to_string(server_->pid()) + ")\n"));
  EXPECT_THAT(r.out, HasSubstr("  ✓ " + bind + " 有进程在监听\n"));
  EXPECT_THAT(r.out, HasSubstr("  ✓ HTTP /health 返回 200\n"));
  EXPECT_THAT(r.out, HasSubstr("  ✓ http://" + bind + "/admin 返回 200 (页面 "));
  EXPECT_THAT(r.out, HasSubstr("结论: Web 服务正常，浏览器仍打不开请检查：\n  1) 是否用 http://" + bind + "/admin 这个地址\n"));
  interrupt();
}

TEST_F(Doctor, ABindOnEveryInterfaceGetsTheLanAdvice) {
  std::ofstream(data_dir() / "zelt-agent.bind") << "0.0.0.0:" << free_loopback_port();
  const RunResult r = run({"doctor"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.out, HasSubstr("[6] 访问建议\n  ✓ 当前绑定非 loopback，局域网可访问:\n    本机:   http://127.0.0.1:"));
  EXPECT_THAT(r.out, HasSubstr("/admin\n    局域网: http://<本机IP>:"));
}

}  // namespace
}  // namespace zelt::testing
