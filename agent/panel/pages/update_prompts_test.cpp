#include "agent/panel/pages/update_prompts.hpp"

#include <thread>

#include <gtest/gtest.h>

#include "agent/core/update/install_layout.hpp"
#include "agent/core/update/update_controller.hpp"
#include "agent/core/update/update_test_support.hpp"
#include "agent/panel/app/startup_hooks.hpp"
#include "agent/panel/testing/headless_ui.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/record/record.hpp"

namespace zelt::panel {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using testing::HeadlessUi;

// The prompts in headless frames over a real controller: manifests signed by the test's key from a
// scripted update server on loopback, staged packages in the test's own data directory.
class UpdatePrompts : public core::testing::UpdateTest {
 protected:
  core::testing::TestReleaseKey key_;
  zelt::testing::ScopedEnv public_key_{"PELORA_UPDATE_PUBLIC_KEY", key_.public_hex()};
  ScriptedHttpServer server_;
  HeadlessUi ui_;
  std::string status_;
  bool scheduled_ = false;

  core::UpdateController make(bool check_on_startup = false) {
    core::UpdateSettings s = core::load_update_settings();
    s.manifest_url = server_.url("/m.json");
    s.check_on_startup = check_on_startup;
    EXPECT_TRUE(core::save_update_settings(s));
    return core::UpdateController("1.0.20");
  }
  core::UpdateManifest release(std::string notes) {
    core::UpdateManifest m;
    m.version = "1.0.21";
    m.channel = "stable";
    m.platform = "linux";
    m.release_notes = std::move(notes);
    m.full = core::FullPackage{server_.url("/full.zip"), "00", 7};
    return m;
  }
  // A check answered with `m`, taken in by the frames' polls.
  void offer(core::UpdateController& c, const core::UpdateManifest& m) {
    server_.push(ScriptedResponse::json(200, record::to_text_compact(key_.signed_copy(m))));
    c.check_updates_now();
    for (int i = 0; i < 1000 && std::holds_alternative<core::CheckingState>(c.state()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.poll_update_state();
    }
    ASSERT_TRUE(std::holds_alternative<core::AvailableState>(c.state()));
  }
  // `ready.json` naming a package in the staging folder that holds `file`.
  void stage(const std::string& version, const std::string& file) {
    const fs::path bundle = core::update_state_dir() / "staging" / "full-package.zip";
    core::testing::write_file_text(bundle, core::testing::zip_of(file, "#!/bin/sh\n"));
    core::UpdateManifest m = release("");
    m.version = version;
    core::testing::write_file_text(core::update_state_dir() / "ready.json",
                                   record::to_text_pretty(core::ReadyUpdate{m, bundle, false}));
  }
  HeadlessUi::Draw drawer(core::UpdateController& c) {
    return [this, &c] { scheduled_ = draw_update_prompts(true, c, status_) || scheduled_; };
  }
  // Two frames: a window that sizes itself to its content settles in its second.
  void show(core::UpdateController& c) {
    ui_.frame(drawer(c));
    ui_.frame(drawer(c));
  }
  std::string title() const {
    for (const DumpItem& item : ui_.dump().items())
      if (item.kind == "window") return item.label;
    return {};
  }
};

TEST_F(UpdatePrompts, TheOfferDownloadsOrIsDismissedByLaterAndByItsCloseButton) {
  const struct {
    const char* answer;
    bool downloads;
  } cases[] = {{"update_later", false}, {"update_offer_close", false}, {"update_download", true}};
  for (const auto& answer : cases) {
    SCOPED_TRACE(answer.answer);
    core::UpdateController c = make();
    ASSERT_NO_FATAL_FAILURE(offer(c, release("修复若干问题\n更快的启动")));
    show(c);
    EXPECT_EQ(title(), "New version 1.0.21");
    ASSERT_TRUE(ui_.find("update_notes"));
    EXPECT_EQ(ui_.find("update_notes")->label, "修复若干问题\n更快的启动");
    if (answer.downloads) server_.push(ScriptedResponse::text(404, ""));
    ASSERT_TRUE(ui_.click(answer.answer, drawer(c))) << answer.answer;
    EXPECT_FALSE(c.prompt_visible());
    EXPECT_EQ(std::holds_alternative<core::BusyState>(c.state()), answer.downloads);
    EXPECT_EQ(core::load_update_settings().dismissed_version,
              answer.downloads ? std::nullopt : std::optional<std::string>("1.0.21"));
    // No window while the prompt is hidden, a download running or not.
    ui_.frame(drawer(c));
    EXPECT_EQ(title(), "");
    EXPECT_FALSE(ui_.find("update_download"));
    // Let a running download end before the next case's check.
    for (int i = 0; i < 1000 && std::holds_alternative<core::BusyState>(c.state()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.poll_update_state();
    }
    core::UpdateSettings s = core::load_update_settings();
    s.dismissed_version.reset();
    ASSERT_TRUE(core::save_update_settings(s));
  }
  EXPECT_FALSE(scheduled_);
}

TEST_F(UpdatePrompts, AnOfferWithoutNotesHasNoNotesArea) {
  core::UpdateController c = make();
  ASSERT_NO_FATAL_FAILURE(offer(c, release("")));
  ui_.frame(drawer(c));
  EXPECT_EQ(title(), "New version 1.0.21");
  EXPECT_FALSE(ui_.find("update_notes"));
  EXPECT_TRUE(ui_.find("update_download"));
}

TEST_F(UpdatePrompts, AStagedNewerPackageIsReadyOnTheFirstFrameAndAFailedInstallShowsItsFailure) {
  stage("1.0.21", "notes.txt");
  core::UpdateController c = make();
  init_update_controller(c);
  ui_.frame(drawer(c));
  EXPECT_EQ(title(), "准备安装 1.0.21");
  ui_.frame(drawer(c));
  EXPECT_TRUE(ui_.find("update_ready_close"));

  // The package holds no program of this name: installed, but no restart can be scheduled.
  ASSERT_TRUE(ui_.click("update_install", drawer(c)));
  EXPECT_FALSE(scheduled_);
  EXPECT_EQ(status_,
            "更新暂存完成但重启失败: 清单解析失败: 已暂存更新包，但其中未找到可执行文件，无法完成更新（未修改当前运行版本）");
  show(c);
  EXPECT_EQ(title(), "Update failed");
  ASSERT_TRUE(ui_.find(status_));
  ASSERT_TRUE(ui_.click("update_close", drawer(c)));
  EXPECT_TRUE(std::holds_alternative<core::IdleState>(c.state()));
  EXPECT_FALSE(c.prompt_visible());
  ui_.frame(drawer(c));
  EXPECT_EQ(title(), "");
}

TEST_F(UpdatePrompts, TheReadyPromptIsDismissedByLaterAndByItsCloseButton) {
  for (const char* answer : {"update_later", "update_ready_close"}) {
    SCOPED_TRACE(answer);
    stage("1.0.21", "zelt-agent");
    core::UpdateController c = make();
    init_update_controller(c);
    show(c);
    ASSERT_TRUE(ui_.click(answer, drawer(c)));
    EXPECT_TRUE(std::holds_alternative<core::IdleState>(c.state()));
    EXPECT_EQ(core::load_update_settings().dismissed_version, "1.0.21");
    ui_.frame(drawer(c));
    EXPECT_EQ(title(), "");
  }
}

TEST_F(UpdatePrompts, TheStartGoesByWhatIsStagedAndTheSettings) {
  const struct {
    const char* name;
    const char* staged;  // a staged version, or none
    bool enabled, check_on_startup;
    bool checking;
  } cases[] = {
      {"a staged version not newer is not offered; a check starts", "1.0.20", true, true, true},
      {"nothing staged, checked at start", nullptr, true, true, true},
      {"nothing staged, not checked at start", nullptr, true, false, false},
      {"updates off", nullptr, false, true, false},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    if (t.staged) stage(t.staged, "zelt-agent");
    core::UpdateSettings s = core::load_update_settings();
    s.manifest_url = server_.url("/m.json");
    s.enabled = t.enabled;
    s.check_on_startup = t.check_on_startup;
    ASSERT_TRUE(core::save_update_settings(s));
    server_.push(ScriptedResponse::text(404, ""));
    core::UpdateController c("1.0.20");
    init_update_controller(c);
    EXPECT_EQ(std::holds_alternative<core::CheckingState>(c.state()), t.checking);
    EXPECT_FALSE(c.prompt_visible());
    ui_.frame(drawer(c));
    EXPECT_EQ(title(), "");
    for (int i = 0; i < 1000 && std::holds_alternative<core::CheckingState>(c.state()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      c.poll_update_state();
    }
    EXPECT_FALSE(fs::exists(core::update_state_dir() / "ready.json"));
  }
}

}  // namespace
}  // namespace zelt::panel
