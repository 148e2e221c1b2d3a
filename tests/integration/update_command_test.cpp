// The update settings through the real binary: `update set-manifest` and `update status` in a
// fresh data directory, and the usage heartbeat that the foreground `serve` sends.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class UpdateCommand : public AgentTest {
 protected:
  RunResult run(const std::vector<std::string>& args) { return agent(args, {{"PELORA_UPDATE_MANIFEST_URL", ""}}); }
  fs::path settings_file() const { return data_dir() / "zelt-agent-update.json"; }
};

TEST_F(UpdateCommand, SetManifestRefusesPlainHttpToAnotherHostAndStoresHttps) {
  const RunResult refused = run({"update", "set-manifest", "http://example.com/x"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_THAT(refused.err, HasSubstr("更新地址必须使用 HTTPS（仅 localhost 允许 HTTP）: http://example.com/x"));
  EXPECT_FALSE(fs::exists(settings_file()));

  const RunResult stored = run({"update", "set-manifest", "https://updates.example.test/m.json"});
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  EXPECT_EQ(stored.out, "✓ 更新清单已设置: https://updates.example.test/m.json\n  配置: " + settings_file().string() + "\n");

  const RunResult status = run({"update", "status"});
  ASSERT_EQ(status.exit_code, 0) << status.err;
  EXPECT_EQ(status.out, "配置: " + settings_file().string() +
                            "\nenabled: true\ncheck_on_startup: true\ncheck_interval_hours: 24\nchannel: stable\n"
                            "manifest_url: https://updates.example.test/m.json\n");
}

TEST_F(UpdateCommand, StatusShowsADismissedVersionAndMovesTheOlderFileOnce) {
  {
    std::ofstream(data_dir() / "update.json") << R"({"channel":"beta","dismissed_version":"1.0.21","install_id":"x"})";
  }
  const RunResult status = run({"update", "status"});
  ASSERT_EQ(status.exit_code, 0) << status.err;
  EXPECT_THAT(status.out, HasSubstr("\nchannel: beta\n"));
  EXPECT_THAT(status.out, HasSubstr("\ndismissed_version: 1.0.21\n"));
  EXPECT_TRUE(fs::exists(settings_file()));
  EXPECT_TRUE(fs::exists(data_dir() / "update.json"));
}

TEST_F(Serve, SendsTheUsageProfileWithItsVersion) {
  http::testing::ScriptedHttpServer usage;
  usage.push(http::testing::ScriptedResponse::json(200, R"({"ok":true})"));
  extra_env_["PELORA_TELEMETRY_URL"] = usage.url("/api/telemetry");
  extra_env_["PELORA_TELEMETRY_DISABLED"] = "";
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind}, "http://" + bind));
  ASSERT_TRUE(usage.wait_for_requests(1, 20s));
  const auto body = nlohmann::json::parse(usage.requests().at(0).body);
  EXPECT_EQ(body["event"], "profile");
  EXPECT_EQ(body["version"], "1.0.20");
  EXPECT_EQ(body["os"], "linux");
  EXPECT_EQ(body["product"], "zelt-agent");
  // The heartbeat thread records the accepted profile after the reply; another process's write
  // can only be observed.
  bool recorded = false;
  for (int i = 0; i < 400 && !recorded; ++i) {
    recorded = read_all(data_dir() / "zelt-agent-update.json").find("\"telemetry_profile_sent\": true") != std::string::npos;
    if (!recorded) ::poll(nullptr, 0, 25);
  }
  EXPECT_TRUE(recorded);
  interrupt();
}

}  // namespace
}  // namespace zelt::testing
