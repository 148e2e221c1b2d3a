// `zelt-agent self-update` through the real binary, downloading from a scripted server on
// 127.0.0.1 into a fresh data directory.
#include <sys/stat.h>


#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/hash.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using ::testing::HasSubstr;

const std::string kNewProgram = "#!/bin/sh\necho new build\n";

class SelfUpdate : public AgentTest {
 protected:
  ScriptedHttpServer server;
  fs::path versions() const { return data_dir() / "update" / "zelt-agent" / "versions"; }
  std::map<std::string, std::string> env() const {
    return {{"ZELT_AGENT_NO_REEXEC", "1"}, {"XDG_CONFIG_HOME", (data_dir() / "config-home").string()},
            {"XDG_DATA_HOME", (data_dir() / "data-home").string()}};
  }
};

TEST_F(SelfUpdate, DownloadOnlyStoresTheCheckedBuildAsTheCurrentVersion) {
  server.push(ScriptedResponse::text(200, kNewProgram, "application/octet-stream"));
  std::string digest = base::sha256_hex_full(kNewProgram);
  for (auto& c : digest) c = static_cast<char>(std::toupper(c));
  const RunResult r = agent({"self-update", server.url("/bin"), "--sha256", digest, "--download-only"}, env());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const fs::path dir = versions() / ("v-" + digest.substr(0, 12));
  EXPECT_EQ(read_all(dir / "zelt-agent"), kNewProgram);
  EXPECT_EQ(read_all(data_dir() / "update" / "zelt-agent" / "current"), dir.string());
  EXPECT_THAT(r.out, HasSubstr("=== zelt-agent 自更新 ===\n"));
  EXPECT_THAT(r.out, HasSubstr("✓ SHA256 校验通过\n✓ 已存入版本目录: " + dir.string() + "\n"));
  EXPECT_THAT(r.out, HasSubstr("○ 仅下载校验模式，未替换当前程序、未重启。\n"));
}

TEST_F(SelfUpdate, RefusalsLeaveNoVersionFolder) {
  server.push(ScriptedResponse::text(404, "gone"));
  const RunResult not_found = agent({"self-update", server.url("/bin"), "--sha256", "ab", "--download-only"}, env());
  EXPECT_EQ(not_found.exit_code, 1);
  EXPECT_THAT(not_found.err, HasSubstr("下载失败: HTTP 404 Not Found"));

  server.push(ScriptedResponse::text(200, kNewProgram));
  const RunResult wrong = agent({"self-update", server.url("/bin"), "--sha256", std::string(64, 'a')}, env());
  EXPECT_EQ(wrong.exit_code, 1);
  EXPECT_THAT(wrong.err, HasSubstr("清单解析失败: SHA256 不匹配：期望 " + std::string(64, 'a')));

  const RunResult plain = agent({"self-update", "http://example.com/bin", "--sha256", "ab"}, env());
  EXPECT_EQ(plain.exit_code, 1);
  EXPECT_THAT(plain.err, HasSubstr("更新地址必须使用 HTTPS（仅 localhost 允许 HTTP）: http://example.com/bin"));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_FALSE(fs::exists(versions()));
}

TEST_F(SelfUpdate, ReplacesTheRunningProgramAndSkipsTheRestartWithoutAServer) {
  // A copy of the program, so the build's own binary stays.
  const fs::path copy = data_dir() / "bin" / "zelt-agent";
  fs::create_directories(copy.parent_path());
  fs::copy_file(agent_binary(), copy);
  server.push(ScriptedResponse::text(200, kNewProgram));
  auto vars = env();
  vars["ZELT_DATA_DIR"] = data_dir().string();
  const RunResult r = run_program(copy, {"self-update", server.url("/bin"), "--sha256", base::sha256_hex_full(kNewProgram)}, vars);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_all(copy), kNewProgram);
  EXPECT_THAT(r.out, HasSubstr("○ serve 未运行，跳过重启\n回滚: 备份在 "));
  bool backed_up = false;
  for (const auto& entry : fs::directory_iterator(versions()))
    if (entry.path().filename().string().starts_with("backup-"))
      backed_up = fs::file_size(entry.path() / "zelt-agent") == fs::file_size(agent_binary());
  EXPECT_TRUE(backed_up);
}

}  // namespace
}  // namespace zelt::testing

namespace zelt::testing {
namespace {

// A server started from a copy of the program is restarted by `self-update` and answers again;
// the package is the build's own program, so the restarted server is a real one.
TEST_F(Serve, SelfUpdateRestartsARunningServerAndWaitsUntilItIsHealthy) {
  const fs::path copy = data_dir() / "bin" / "zelt-agent";
  fs::create_directories(copy.parent_path());
  fs::copy_file(agent_binary(), copy);
  auto vars = env();
  vars["ZELT_AGENT_NO_REEXEC"] = "1";
  vars["ZELT_DATA_DIR"] = data_dir().string();
  vars["XDG_DATA_HOME"] = (data_dir() / "data-home").string();

  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const RunResult started = run_program(copy, {"serve", "--detach", "--bind", bind}, vars);
  ASSERT_EQ(started.exit_code, 0) << started.err;
  const std::string old_pid = read_all(data_dir() / "zelt-agent.pid");
  ASSERT_FALSE(old_pid.empty());

  const std::string package = read_all(agent_binary());
  ScriptedHttpServer server;
  server.push(ScriptedResponse::text(200, package, "application/octet-stream"));
  const RunResult r =
      run_program(copy, {"self-update", server.url("/bin"), "--sha256", base::sha256_hex_full(package)}, vars);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("✓ 已重启服务\n等待服务就绪… ✓ 服务健康\n回滚: 备份在 "));
  const std::string new_pid = read_all(data_dir() / "zelt-agent.pid");
  EXPECT_FALSE(new_pid.empty());
  EXPECT_NE(new_pid, old_pid);
  ASSERT_TRUE(answers("http://" + bind));

  const RunResult stopped = run_program(copy, {"stop"}, vars);
  EXPECT_EQ(stopped.exit_code, 0) << stopped.err;
}

}  // namespace
}  // namespace zelt::testing
