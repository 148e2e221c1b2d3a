#include "ai/session/project_root_switch.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <fmt/format.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation/conversation_index.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/session/root_flap_breaker.hpp"
#include "ai/session/session_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

// Recording services on a clock the test moves.
class RootServices : public testing::RecordingServices {
 public:
  std::chrono::steady_clock::time_point clock{};
  std::chrono::steady_clock::time_point now() override { return clock; }
  std::size_t saves() const { return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "update_config")); }
};

std::size_t count_of(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class ProjectRootSwitchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(conversation::conversations_dir(), ec);
    base_ = std::filesystem::temp_directory_path() / ("zelt-roots-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base_, ec);
    for (const char* name : {"a", "b", "c"}) std::filesystem::create_directories(base_ / name);
    a_ = std::filesystem::canonical(base_ / "a").string();
    b_ = std::filesystem::canonical(base_ / "b").string();
    c_ = std::filesystem::canonical(base_ / "c").string();
    services_ = std::make_shared<RootServices>();
    session_ = testing::session_with(services_);
    log::ensure_log_initialized();
    log_start_ = log::testing::read_file(log::current_log_path()).size();
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }
  std::string log_text() const { return log::testing::read_file(log::current_log_path()).substr(log_start_); }
  bool at(std::chrono::milliseconds when, const std::string& root) {
    services_->clock = std::chrono::steady_clock::time_point{} + when;
    return switch_project_root(session_, root);
  }
  bool authorised(const std::string& root) const {
    const auto& roots = session_.config.authorized_roots;
    return std::find(roots.begin(), roots.end(), root) != roots.end();
  }

  std::filesystem::path base_;
  std::string a_, b_, c_;
  std::shared_ptr<RootServices> services_;
  Session session_;
  std::size_t log_start_ = 0;
};

TEST_F(ProjectRootSwitchTest, TheCurrentRootWithATrailingSeparatorChangesNothing) {
  session_.config.project_root = a_;
  EXPECT_TRUE(switch_project_root(session_, a_ + "/"));
  EXPECT_TRUE(services_->calls.empty());
  EXPECT_EQ(session_.config.project_root, a_);
}

TEST_F(ProjectRootSwitchTest, TheBreakerFollowsTheTimingTable) {
  session_.config.project_root = a_;
  const std::string flap_warn = "检测到项目根来回抖动";
  const std::string refuse_warn = "项目根来回抖动：忽略本次切到";

  ASSERT_TRUE(at(0ms, b_));
  EXPECT_EQ(session_.config.project_root, b_);
  ASSERT_TRUE(at(1000ms, a_));
  EXPECT_EQ(session_.config.project_root, a_);
  EXPECT_EQ(count_of(log_text(), flap_warn), 1u);

  const std::size_t saves_before = services_->saves();
  session_.config.authorized_roots.clear();
  EXPECT_FALSE(at(3000ms, b_));
  EXPECT_EQ(session_.root_flap_breaker.refused_count, 1u);
  EXPECT_THAT(log_text(), HasSubstr(fmt::format("忽略本次切到 {} 的请求（当前 {}，已拒绝 1 次）", b_, a_)));
  EXPECT_FALSE(at(4000ms, b_));
  EXPECT_EQ(session_.root_flap_breaker.refused_count, 2u);
  EXPECT_EQ(count_of(log_text(), refuse_warn), 1u);
  // A refused root is neither current nor authorised, and nothing was saved for it.
  EXPECT_EQ(session_.config.project_root, a_);
  EXPECT_FALSE(authorised(b_));
  EXPECT_EQ(services_->saves(), saves_before);

  // A third root while tripped is made; the breaker stays tripped.
  ASSERT_TRUE(at(4500ms, c_));
  EXPECT_EQ(session_.config.project_root, c_);
  EXPECT_TRUE(session_.root_flap_breaker.refused_root.has_value());

  ASSERT_TRUE(at(7500ms, b_));
  EXPECT_EQ(session_.config.project_root, b_);
  EXPECT_THAT(log_text(), HasSubstr("项目根抖动已停（此前拒绝 2 次）⇒ 解除熔断，恢复正常切换"));
  EXPECT_TRUE(authorised(b_));
}

// A switch back counts as flapping only within the window, and the window must have passed
// strictly: 3 s after the switch it undoes still trips. (A further switch within 3 s of the switch
// back undoes that one in turn and trips, so each case ends at the switch back.)
TEST_F(ProjectRootSwitchTest, ASwitchBackAfterTheWindowDoesNotTrip) {
  const struct {
    std::chrono::milliseconds back;
    bool trips;
  } cases[] = {{4000ms, false}, {3001ms, false}, {3000ms, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.back.count());
    session_.root_flap_breaker = {};
    session_.config.project_root = a_;
    const auto log_before = log_text().size();
    ASSERT_TRUE(at(0ms, b_));
    ASSERT_TRUE(at(c.back, a_));  // made either way
    EXPECT_EQ(session_.config.project_root, a_);
    EXPECT_EQ(session_.root_flap_breaker.refused_root.has_value(), c.trips);
    EXPECT_EQ(log_text().substr(log_before).find("检测到项目根来回抖动") != std::string::npos, c.trips);
  }
}

TEST_F(ProjectRootSwitchTest, ASwitchSavesTheOldTopicStoresTheRootAndChoosesATopic) {
  session_.config.project_root = a_;
  // The new root's permission file does not parse: the default scope, mode off.
  std::filesystem::create_directories(std::filesystem::path(b_) / ".zelt-agent");
  std::ofstream(std::filesystem::path(b_) / ".zelt-agent" / "permissions.toml") << "auto = [unclosed";
  session_.project_permissions.allowed_paths = {"only/this"};
  session_.config.remote.irc_nick = "project-nick";  // a project's overlay, never stored
  ASSERT_TRUE(at(0ms, b_));
  EXPECT_THAT(services_->calls, ::testing::Contains("persist"));
  // The stored configuration takes the root and its authorisation, and nothing else of the view.
  EXPECT_EQ(services_->saves(), 1u);
  EXPECT_EQ(services_->stored.project_root, b_);
  EXPECT_EQ(services_->stored.authorized_roots, std::vector<std::string>{b_});
  EXPECT_EQ(services_->stored.remote.irc_nick, "");
  EXPECT_THAT(services_->calls, ::testing::Contains("new -"));
  EXPECT_THAT(log_text(), HasSubstr(fmt::format("项目根变化：Some(\"{}\") → \"{}\"", a_, b_)));
  EXPECT_THAT(log_text(), HasSubstr("权限范围配置无效，Auto 暂退回 off: "));
  EXPECT_EQ(session_.project_permissions, permissions::default_project_permissions());
  EXPECT_EQ(session_.project_auto_mode, permissions::PermissionAutoMode::Off);
}

TEST_F(ProjectRootSwitchTest, OnlyTheTopicsOfOneVanishedFolderAreAdopted) {
  const auto listed = [&](std::string id, std::string root) {
    conversation::ConversationSnapshot s;
    s.meta = conversation::new_conversation_meta(session_.agent_id, std::nullopt, id, 10);
    s.meta.id = id;
    s.meta.project_root = root;
    s.meta.turn_count = 1;
    EXPECT_TRUE(conversation::save_conversation_snapshot(s).has_value());
    conversation::merge_save({s.meta});
  };
  {
    SCOPED_TRACE("one vanished folder: moved");
    listed("t1", (base_ / "gone1").string());
    listed("t2", (base_ / "gone1").string());
    session_.conversations = conversation::load_conversation_index();
    adopt_orphaned_topics(session_, c_);
    for (const auto& m : session_.conversations) EXPECT_EQ(m.project_root, c_);
    EXPECT_EQ(conversation::load_conversation_snapshot("t1")->meta.project_root, c_);
  }
  {
    SCOPED_TRACE("two vanished folders: nothing moves");
    std::error_code ec;
    std::filesystem::remove_all(conversation::conversations_dir(), ec);
    listed("u1", (base_ / "gone1").string());
    listed("u2", (base_ / "gone2").string());
    session_.conversations = conversation::load_conversation_index();
    adopt_orphaned_topics(session_, c_);
    for (const auto& m : session_.conversations) EXPECT_NE(m.project_root, c_);
  }
}

TEST_F(ProjectRootSwitchTest, TheWatchedStepsRunAsBeforeAndThisProgramReportsNoUiBlock) {
  // The agent registers no UI thread: even a 1 ms threshold times nothing.
  ::zelt::testing::ScopedEnv quick("PELORA_UI_BLOCK_MS", "1");
  session_.config.project_root = a_;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(at(0ms, b_));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), Not(HasSubstr("[ui-block]")));
  EXPECT_EQ(std::count(services_->calls.begin(), services_->calls.end(), "persist"), 1);
  EXPECT_THAT(services_->calls, ::testing::Contains("new -")) << "the new root's topic was chosen";
  EXPECT_EQ(session_.config.project_root, b_);
}

}  // namespace
}  // namespace zelt::session
