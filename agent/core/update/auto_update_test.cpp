#include "agent/core/update/auto_update.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <cstring>
#include <thread>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_test_support.hpp"
#include "base/hash.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using testing::read_file_text;
using testing::write_file_text;

UpdateManifest release(const char* version) {
  UpdateManifest m;
  m.version = version;
  m.full = FullPackage{"http://127.0.0.1:1/full.zip", std::string(64, 'a'), 1};
  return m;
}

class AutoUpdate : public testing::UpdateTest {
 protected:
  UpdateController controller() {
    UpdateSettings s = load_update_settings();
    s.enabled = false;  // nothing of the tests' own starts a check
    EXPECT_TRUE(save_update_settings(s));
    return UpdateController("1.0.20");
  }
};

TEST_F(AutoUpdate, WithoutAutoApplyAFoundVersionIsAnnouncedOnceAndDismissed) {
  UpdateController c = controller();
  c.settings().auto_apply = false;
  c.set_state(AvailableState{release("1.0.21")});
  EXPECT_FALSE(act_on_update_state(c));
  EXPECT_TRUE(std::holds_alternative<IdleState>(c.state()));
  EXPECT_EQ(load_update_settings().dismissed_version, "1.0.21");
}

TEST_F(AutoUpdate, AFailureIsLoggedAndReset) {
  UpdateController c = controller();
  c.set_state(FailedState{"网络错误: x"});
  EXPECT_FALSE(act_on_update_state(c));
  EXPECT_TRUE(std::holds_alternative<IdleState>(c.state()));
}

TEST_F(AutoUpdate, AStagedPackageIsInstalledEvenWithUpdatesOffAndThenHandedOver) {
  // The staged package holds this program's name, as a harmless stand-in.
  const fs::path bundle = update_state_dir() / "staging" / "zelt_agent_core_tests";
  write_file_text(bundle, "#!/bin/sh\nexit 0\n");
  write_file_text(update_state_dir() / "ready.json", record::to_text_pretty(ReadyUpdate{release("1.0.21"), bundle, false}));
  UpdateSettings s = load_update_settings();
  s.enabled = false;
  s.auto_apply = false;
  ASSERT_TRUE(save_update_settings(s));

  std::vector<std::chrono::milliseconds> sleeps;
  bool handed_over = false;
  AutoUpdateHooks hooks;
  hooks.timing = {std::chrono::milliseconds(3), std::chrono::milliseconds(2), std::chrono::milliseconds(1)};
  hooks.sleep = [&](std::chrono::milliseconds d) {
    sleeps.push_back(d);
    return sleeps.size() < 5;
  };
  hooks.hand_over = [&] { handed_over = true; };
  auto_update_loop("1.0.20", hooks);

  EXPECT_TRUE(handed_over);
  EXPECT_EQ(sleeps, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3)});
  EXPECT_EQ(read_current_version(), versions_dir() / "1.0.21");
  EXPECT_EQ(read_pending_version(), "1.0.21");
  EXPECT_FALSE(fs::exists(update_state_dir() / "ready.json"));
  EXPECT_EQ(read_file_text(update_state_dir() / "restart_pending"), "1");
  EXPECT_TRUE(fs::exists(update_state_dir() / "health" / "1.0.20.json"));
}

TEST_F(AutoUpdate, WithNothingToDoTheLoopTicksAtItsInterval) {
  UpdateSettings s = load_update_settings();
  s.enabled = false;
  ASSERT_TRUE(save_update_settings(s));
  std::vector<std::chrono::milliseconds> sleeps;
  AutoUpdateHooks hooks;
  hooks.timing = {std::chrono::milliseconds(3), std::chrono::milliseconds(2), std::chrono::milliseconds(1)};
  hooks.sleep = [&](std::chrono::milliseconds d) {
    sleeps.push_back(d);
    return sleeps.size() < 3;
  };
  hooks.hand_over = [] { FAIL() << "nothing was applied"; };
  auto_update_loop("1.0.20", hooks);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(3), std::chrono::milliseconds(2),
                                                            std::chrono::milliseconds(2)}));
  const AutoUpdateTiming defaults;
  EXPECT_EQ(defaults.first_tick, std::chrono::seconds(180));
  EXPECT_EQ(defaults.between_ticks, std::chrono::seconds(30));
  EXPECT_EQ(defaults.before_exit, std::chrono::milliseconds(500));
}

TEST_F(AutoUpdate, TheWaitVariableShortensBothWaitsAndAnythingElseKeepsTheDefaults) {
  const struct {
    const char* value;
    std::chrono::milliseconds wait;
  } cases[] = {{"250", std::chrono::milliseconds(250)}, {"0", std::chrono::seconds(180)},
               {"12ms", std::chrono::seconds(180)}, {"-5", std::chrono::seconds(180)}, {"", std::chrono::seconds(180)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    zelt::testing::ScopedEnv wait("ZELT_AUTO_UPDATE_WAIT_MS", c.value);
    const AutoUpdateTiming timing = auto_update_timing_from_environment();
    EXPECT_EQ(timing.first_tick, c.wait);
    EXPECT_EQ(timing.between_ticks, c.wait == std::chrono::seconds(180) ? std::chrono::seconds(30) : c.wait);
    EXPECT_EQ(timing.before_exit, std::chrono::milliseconds(500));
  }
}

TEST_F(AutoUpdate, ASignedReleaseIsCheckedDownloadedInstalledAndHandedOver) {
  testing::TestReleaseKey key;
  zelt::testing::ScopedEnv public_key("PELORA_UPDATE_PUBLIC_KEY", key.public_hex());
  http::testing::ScriptedHttpServer server;
  // The package holds this program's name, as a harmless stand-in for the new build.
  const std::string package = testing::zip_of("zelt_agent_core_tests", "#!/bin/sh\nexit 0\n");
  UpdateManifest m;
  m.version = "1.0.21";
  m.channel = "stable";
  m.platform = "linux";
  m.full = FullPackage{server.url("/full.zip"), base::sha256_hex_full(package), package.size()};
  server.push(http::testing::ScriptedResponse::json(200, record::to_text_compact(key.signed_copy(m))));
  server.push(http::testing::ScriptedResponse::text(200, package, "application/zip"));
  UpdateSettings s = load_update_settings();
  s.manifest_url = server.url("/m.json");
  ASSERT_TRUE(save_update_settings(s));

  bool handed_over = false;
  AutoUpdateHooks hooks;
  hooks.timing = {std::chrono::milliseconds(20), std::chrono::milliseconds(10), std::chrono::milliseconds(1)};
  int passes = 0;
  hooks.sleep = [&](std::chrono::milliseconds d) {
    std::this_thread::sleep_for(d);  // the worker answers on its own thread
    return ++passes < 500;
  };
  hooks.hand_over = [&] { handed_over = true; };
  auto_update_loop("1.0.20", hooks);

  ASSERT_TRUE(handed_over);
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(read_current_version(), versions_dir() / "1.0.21");
  EXPECT_EQ(read_file_text(versions_dir() / "1.0.21" / "zelt_agent_core_tests"), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(read_pending_version(), "1.0.21");
  EXPECT_EQ(read_file_text(update_state_dir() / "restart_pending"), "1");
  EXPECT_FALSE(fs::exists(update_state_dir() / "ready.json"));
  const UpdateSettings after = load_update_settings();
  EXPECT_EQ(after.highest_version, "1.0.21");
}

}  // namespace
}  // namespace zelt::core
