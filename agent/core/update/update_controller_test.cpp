#include "agent/core/update/update_controller.hpp"

#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_test_support.hpp"
#include "base/hash.hpp"
#include "base/http/testing/scripted_http_server.hpp"

namespace zelt::core {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using testing::read_file_text;
using testing::write_file_text;

TEST(VersionTriple, ReadsTheFirstThreeNumericParts) {
  const struct {
    const char* text;
    VersionTriple triple;
  } cases[] = {{"1.2.3", {1, 2, 3}},     {"1.2", {1, 2, 0}},    {"1.2.3-beta", {1, 2, 0}}, {"1.2.3.4", {1, 2, 3}},
               {"v1.2.3", {0, 2, 3}},    {"+1.+2.3", {1, 2, 3}}, {"-1.2.3", {0, 2, 3}},     {"", {0, 0, 0}},
               {"99999999999999999999.1", {0, 1, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_version_triple(c.text), c.triple);
  }
}

TEST(ManifestAcceptable, VersionMinimumHighestAndSequence) {
  const auto m = [](const char* version, std::optional<std::string> min = std::nullopt,
                    std::optional<std::uint64_t> sequence = std::nullopt) {
    UpdateManifest manifest;
    manifest.version = version;
    manifest.min_version = std::move(min);
    manifest.sequence = sequence;
    return manifest;
  };
  const struct {
    const char* name;
    UpdateManifest manifest;
    const char* current;
    std::optional<std::string> highest;
    std::optional<std::uint64_t> last_sequence;
    bool accepted;
  } cases[] = {
      {"same version", m("1.0.20"), "1.0.20", std::nullopt, std::nullopt, false},
      {"patch newer", m("1.0.21"), "1.0.20", std::nullopt, std::nullopt, true},
      {"minor newer", m("1.1"), "1.0.20", std::nullopt, std::nullopt, true},
      {"release candidate", m("1.0.21-rc1"), "1.0.20", std::nullopt, std::nullopt, false},
      {"minimum equals current", m("1.0.21", "1.0.20"), "1.0.20", std::nullopt, std::nullopt, true},
      {"minimum above current", m("1.0.21", "1.0.20"), "1.0.19", std::nullopt, std::nullopt, false},
      {"blank minimum", m("1.0.21", "  "), "1.0.19", std::nullopt, std::nullopt, true},
      {"below the highest seen", m("1.5.0"), "1.0.20", "2.0.0", std::nullopt, false},
      {"the highest seen", m("2.0.0"), "1.0.20", "2.0.0", std::nullopt, true},
      {"sequence equal", m("1.0.21", std::nullopt, 7), "1.0.20", std::nullopt, 7, true},
      {"sequence older", m("1.0.21", std::nullopt, 6), "1.0.20", std::nullopt, 7, false},
      {"sequence missing", m("1.0.21"), "1.0.20", std::nullopt, 7, false},
      {"no sequence kept", m("1.0.21"), "1.0.20", std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(manifest_acceptable(c.manifest, c.current, c.highest, c.last_sequence), c.accepted);
  }
}

TEST(InstallBucket, IsTheDigestsFirstEightBytesModuloAHundred) {
  for (const char* id : {"", "a", "0b6f2c1e-1111-4222-8333-444455556666"}) {
    SCOPED_TRACE(id);
    const std::uint64_t head = std::stoull(base::sha256_hex_full(id).substr(0, 16), nullptr, 16);
    EXPECT_EQ(install_bucket(id), head % 100);
  }
}

// An id whose bucket is `bucket`.
std::string id_in_bucket(unsigned bucket) {
  for (int i = 0;; ++i) {
    std::string id = "install-" + std::to_string(i);
    if (install_bucket(id) == bucket) return id;
  }
}

class Controller : public testing::UpdateTest {
 protected:
  testing::TestReleaseKey key;
  zelt::testing::ScopedEnv public_key_{"PELORA_UPDATE_PUBLIC_KEY", key.public_hex()};
  ScriptedHttpServer server;

  UpdateController make(std::string install_id = "install-0") {
    UpdateSettings s = load_update_settings();
    s.manifest_url = server.url("/m.json");
    s.install_id = std::move(install_id);
    EXPECT_TRUE(save_update_settings(s));
    return UpdateController("1.0.20");
  }

  UpdateManifest release(const char* version = "1.0.21") {
    UpdateManifest m;
    m.version = version;
    m.channel = "stable";
    m.sequence = 8;
    m.full = FullPackage{server.url("/full.zip"), base::sha256_hex_full("package"), 7};
    return m;
  }
  void serve_manifest(const UpdateManifest& m) {
    server.push(ScriptedResponse::json(200, record::to_text_compact(key.signed_copy(m))));
  }

  // Ticks until the state leaves `State` (the worker answers on its own thread).
  template <typename State>
  void tick_until_answered(UpdateController& c) {
    for (int i = 0; i < 500 && std::holds_alternative<State>(c.state()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      c.tick(UpdateController::Clock::now());
    }
  }
};

TEST_F(Controller, ACheckFindsANewerSignedReleaseAndRemembersIt) {
  UpdateController c = make();
  serve_manifest(release());
  c.check_updates_now();
  EXPECT_TRUE(std::holds_alternative<CheckingState>(c.state()));
  EXPECT_TRUE(update_worker_started());
  tick_until_answered<CheckingState>(c);
  ASSERT_TRUE(std::holds_alternative<AvailableState>(c.state()));
  EXPECT_EQ(std::get<AvailableState>(c.state()).manifest.version, "1.0.21");
  EXPECT_TRUE(c.prompt_visible());
  const UpdateSettings saved = load_update_settings();
  EXPECT_EQ(saved.highest_version, "1.0.21");
  EXPECT_EQ(saved.last_sequence, 8u);
  EXPECT_EQ(server.requests().at(0).target, "/m.json?current=1.0.20&channel=stable&platform=linux");
}

TEST_F(Controller, RolloutDismissalAndRefusalsLeaveItIdle) {
  const struct {
    const char* name;
    std::string install_id;
    std::optional<std::uint8_t> rollout;
    bool dismissed;
    bool platform_mismatch;
    bool available;
  } cases[] = {
      {"bucket 49 under 50", id_in_bucket(49), 50, false, false, true},
      {"bucket 50 under 50", id_in_bucket(50), 50, false, false, false},
      {"rollout 0", id_in_bucket(0), 0, false, false, false},
      {"rollout 100", id_in_bucket(99), 100, false, false, true},
      {"rollout 255", id_in_bucket(99), 255, false, false, true},
      {"dismissed", "install-0", std::nullopt, true, false, false},
      {"another platform", "install-0", std::nullopt, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UpdateController controller = make(c.install_id);
    if (c.dismissed) controller.settings().dismissed_version = "1.0.21";
    UpdateManifest m = release();
    m.rollout = c.rollout;
    if (c.platform_mismatch) m.platform = "windows";
    serve_manifest(m);
    controller.check_updates_now();
    tick_until_answered<CheckingState>(controller);
    EXPECT_EQ(std::holds_alternative<AvailableState>(controller.state()), c.available);
    if (!c.available) {
      EXPECT_TRUE(std::holds_alternative<IdleState>(controller.state()));
    }
  }
}

TEST_F(Controller, ChecksAgainOnlyAfterTheIntervalFromTheLastAnswer) {
  UpdateController c = make();
  server.push(ScriptedResponse::text(404, ""));
  c.check_updates_now();
  tick_until_answered<CheckingState>(c);
  ASSERT_TRUE(std::holds_alternative<IdleState>(c.state()));
  ASSERT_TRUE(c.last_event_at());
  const auto answered = *c.last_event_at();
  c.tick(answered + std::chrono::hours(23) + std::chrono::minutes(59));
  EXPECT_TRUE(std::holds_alternative<IdleState>(c.state()));
  server.push(ScriptedResponse::text(404, ""));
  c.tick(answered + std::chrono::hours(24));
  EXPECT_TRUE(std::holds_alternative<CheckingState>(c.state()));
  tick_until_answered<CheckingState>(c);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(Controller, StagingDownloadsTheFullPackageIntoReadyJson) {
  UpdateController c = make();
  server.push(ScriptedResponse::text(200, "package", "application/zip"));
  c.start_update_download(release());
  ASSERT_TRUE(c.download_progress());
  EXPECT_EQ(c.download_progress()->total_bytes.load(), 7u);
  tick_until_answered<BusyState>(c);
  ASSERT_TRUE(std::holds_alternative<ReadyState>(c.state()));
  const ReadyUpdate& ready = std::get<ReadyState>(c.state()).ready;
  EXPECT_EQ(ready.bundle, update_state_dir() / "staging" / "full-package.zip");
  EXPECT_FALSE(ready.incremental);
  EXPECT_FALSE(c.download_progress());
  EXPECT_THAT(read_file_text(update_state_dir() / "ready.json"), ::testing::StartsWith("{\n  \"manifest\": {\n"));
  EXPECT_EQ(load_ready_update("1.0.20"), ready);
  // A check while a package waits changes nothing but the prompt.
  c.check_updates_now();
  EXPECT_TRUE(std::holds_alternative<ReadyState>(c.state()));
}

TEST_F(Controller, ThePromptOperationsMoveTheStateAndThePromptFlag) {
  // Disabled: the check does nothing at all.
  UpdateController off = make();
  off.settings().enabled = false;
  off.check_updates_now();
  EXPECT_TRUE(std::holds_alternative<IdleState>(off.state()));
  EXPECT_FALSE(off.prompt_visible());
  EXPECT_TRUE(server.requests().empty());

  // An offered version that is dismissed is saved as dismissed, and the prompt goes.
  UpdateController c = make();
  serve_manifest(release());
  c.check_updates_now();
  EXPECT_FALSE(c.prompt_visible());
  tick_until_answered<CheckingState>(c);
  ASSERT_TRUE(std::holds_alternative<AvailableState>(c.state()));
  EXPECT_TRUE(c.prompt_visible());
  c.dismiss_update(std::get<AvailableState>(c.state()).manifest);
  EXPECT_TRUE(std::holds_alternative<IdleState>(c.state()));
  EXPECT_FALSE(c.prompt_visible());
  EXPECT_EQ(load_update_settings().dismissed_version, "1.0.21");

  // A download dismissed while it runs stages nothing when its answer comes.
  server.push(ScriptedResponse::text(200, "package", "application/zip"));
  c.start_update_download(release());
  c.dismiss_update(release());
  // The worker answers in order: the download's answer comes before this check's.
  server.push(ScriptedResponse::text(404, ""));
  c.check_updates_now();
  tick_until_answered<CheckingState>(c);
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_TRUE(std::holds_alternative<IdleState>(c.state()));
  EXPECT_FALSE(c.prompt_visible());
  EXPECT_FALSE(fs::exists(update_state_dir() / "ready.json"));

  // A failed download raises the failure, and closing it is Idle with the prompt hidden.
  server.push(ScriptedResponse::text(200, "another", "application/zip"));
  c.start_update_download(release());
  tick_until_answered<BusyState>(c);
  ASSERT_TRUE(std::holds_alternative<FailedState>(c.state()));
  EXPECT_TRUE(c.prompt_visible());
  c.close_update_failure();
  EXPECT_TRUE(std::holds_alternative<IdleState>(c.state()));
  EXPECT_FALSE(c.prompt_visible());
  // Closing outside the Failed state only hides the prompt.
  c.set_state(AvailableState{release()});
  c.close_update_failure();
  EXPECT_TRUE(std::holds_alternative<AvailableState>(c.state()));
}

TEST_F(Controller, InvalidReadyFilesAreDeletedAtStart) {
  const fs::path inside = update_state_dir() / "staging" / "full-package.zip";
  write_file_text(inside, "zip");
  const fs::path outside = data_.path() / "elsewhere.zip";
  write_file_text(outside, "zip");
  const struct {
    const char* name;
    std::string text;
    bool valid;
  } cases[] = {
      {"valid", record::to_text_pretty(ReadyUpdate{release(), inside, false}), true},
      {"running version", record::to_text_pretty(ReadyUpdate{release("1.0.20"), inside, false}), false},
      {"outside the folder", record::to_text_pretty(ReadyUpdate{release(), outside, false}), false},
      {"climbing out", record::to_text_pretty(ReadyUpdate{release(), update_state_dir() / ".." / ".." / "elsewhere.zip", false}), false},
      {"a folder", record::to_text_pretty(ReadyUpdate{release(), update_state_dir() / "staging", false}), false},
      {"deleted", record::to_text_pretty(ReadyUpdate{release(), update_state_dir() / "gone.zip", false}), false},
      {"missing key", R"({"manifest":{"version":"1.0.21"},"bundle":"x"})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_file_text(update_state_dir() / "ready.json", c.text);
    EXPECT_EQ(load_ready_update("1.0.20").has_value(), c.valid);
    EXPECT_EQ(fs::exists(update_state_dir() / "ready.json"), c.valid);
  }
}

TEST_F(Controller, ApplyingNeedsAReadyPackageAndAnExecutableInIt) {
  UpdateController c = make();
  c.set_state(AvailableState{release()});
  EXPECT_EQ(c.apply_staged_update().error().message, "无待应用的更新");
  EXPECT_TRUE(std::holds_alternative<AvailableState>(c.state()));

  // A package without this program's executable: installed, but no restart can be scheduled.
  const fs::path bundle = update_state_dir() / "staging" / "notes.txt";
  write_file_text(bundle, "no program here");
  const ReadyUpdate ready{release(), bundle, false};
  write_file_text(update_state_dir() / "ready.json", record::to_text_pretty(ready));
  c.set_state(ReadyState{ready});
  const auto applied = c.apply_staged_update();
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().message,
            "更新暂存完成但重启失败: 清单解析失败: 已暂存更新包，但其中未找到可执行文件，无法完成更新（未修改当前运行版本）");
  EXPECT_TRUE(std::holds_alternative<FailedState>(c.state()));
  EXPECT_EQ(read_current_version(), versions_dir() / "1.0.21");
  EXPECT_FALSE(read_pending_version());
  EXPECT_TRUE(fs::exists(update_state_dir() / "ready.json"));
}

TEST_F(Controller, TheStartUpHealthCheckClearsTheMatchingPendingMarker) {
  ASSERT_TRUE(mark_update_pending("1.0.19"));
  UpdateController c = make();
  c.settings().enabled = false;  // no check of its own
  c.tick(UpdateController::Clock::now());
  EXPECT_EQ(read_pending_version(), "1.0.19");  // another version's marker is only reported
  EXPECT_TRUE(fs::exists(update_state_dir() / "health" / "1.0.20.json"));

  ASSERT_TRUE(mark_update_pending("1.0.20"));
  UpdateController again = make();
  again.settings().enabled = false;
  again.tick(UpdateController::Clock::now());
  EXPECT_FALSE(read_pending_version());
}

}  // namespace
}  // namespace zelt::core
