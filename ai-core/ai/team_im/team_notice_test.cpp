#include "ai/team_im/team_notice.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_im_fixture.hpp"
#include "log/log.hpp"

namespace zelt::team_im {
namespace {

using agent_org::OrgChannel;
using testing::team_im_item;
using testing::team_im_org;

// The deliveries a notice launched: "{thread} {source} {text}".
struct TeamNoticePushes {
  std::vector<std::string> lines;
  NoticeLauncher launcher() {
    return [this](std::string_view thread, std::string source, std::string text) {
      lines.push_back(std::string(thread) + " " + source + " " + text);
    };
  }
};

class TeamNotices : public testing::TeamImProject {
 protected:
  TeamNotices() {
    write_org(team_im_org("acme", {{.id = "a", .im_sources = {"telegram:1", "telegram:2"}},
                                   {.id = "quiet", .im_sources = {"telegram:3"}, .notify = false},
                                   {.id = "b", .im_sources = {"discord:4"}}}));
  }
  std::vector<agent_org::RoomEvent> events(std::string_view room) const {
    return read_room_events(project(), "acme", room, 100);
  }
};

TEST_F(TeamNotices, AStatusNoticeIsAlwaysLoggedButPushedOnlyForSettledStates) {
  const struct {
    const char* action;
    const char* status;
    bool pushed;
  } cases[] = {{"status", "in_progress", false}, {"status", "planned", false}, {"status", "blocked", true},
               {"status", "done", true},         {"status", "vetoed", true},   {"created", "planned", true},
               {"handoff", "in_progress", true}, {"veto", "in_progress", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + "/" + c.status);
    std::filesystem::remove(room_log_path(project(), "acme", "w1").value());
    TeamNoticePushes pushes;
    notify_team_room(project(), "acme", team_im_item("w1", c.status), c.action, pushes.launcher());
    const auto logged = events("w1");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, "status");
    EXPECT_EQ(logged[0].actor, "system");
    EXPECT_EQ(logged[0].work_item_id, "w1");
    const std::string& text = logged[0].text;
    const std::vector<std::string> everywhere = {"team-im-notify telegram:1 " + text,
                                                 "team-im-notify telegram:2 " + text,
                                                 "team-im-notify discord:4 " + text};
    EXPECT_EQ(pushes.lines, c.pushed ? everywhere : std::vector<std::string>{});
  }
}

TEST_F(TeamNotices, ALongNoticeIsStoredAndPushedCut) {
  auto item = team_im_item("w1", "blocked", "room-7");
  item.title = std::string(5000, 'x');
  TeamNoticePushes pushes;
  notify_team_room(project(), "acme", item, "status", pushes.launcher());
  const auto logged = events("room-7");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].text, std::string("⏸ [acme/room-7] ") + std::string(4000 - 16, 'x') + "…（截断）");
  ASSERT_EQ(pushes.lines.size(), 3u);
  EXPECT_EQ(pushes.lines[0], "team-im-notify telegram:1 " + logged[0].text);

  // An organisation that does not load: nothing at all.
  TeamNoticePushes none;
  notify_team_room(project(), "nobody", item, "veto", none.launcher());
  notify_dependents_ready(project(), "nobody", item, none.launcher());
  EXPECT_TRUE(none.lines.empty());
}

TEST_F(TeamNotices, EachOpenDependentHearsOnceWhenOneOfItsDependenciesIsDone) {
  auto waiting = team_im_item("w4", "planned", "review-room");
  waiting.depends_on = "w1，w2; w3 w1";
  write_item("acme", waiting);
  auto closed = team_im_item("w5", "done");
  closed.depends_on = "w1";
  write_item("acme", closed);
  auto elsewhere = team_im_item("w6", "in_progress");
  elsewhere.depends_on = "w10,w11";
  write_item("acme", elsewhere);
  for (const char* finished : {"w1", "w2", "w3"}) {
    SCOPED_TRACE(finished);
    std::filesystem::remove(room_log_path(project(), "acme", "review-room").value());
    const auto item = team_im_item(finished, "done");
    write_item("acme", item);
    TeamNoticePushes pushes;
    notify_dependents_ready(project(), "acme", item, pushes.launcher());
    const std::string text =
        std::string("🔔 [acme/review-room] 依赖 ") + finished + " 已完成（Title " + finished + "），可继续推进";
    const auto logged = events("review-room");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].kind, "dependency_ready");
    EXPECT_EQ(logged[0].text, text);
    EXPECT_EQ(logged[0].work_item_id, "w4");
    EXPECT_EQ(pushes.lines, (std::vector<std::string>{"team-im-dependency telegram:1 " + text,
                                                      "team-im-dependency telegram:2 " + text,
                                                      "team-im-dependency discord:4 " + text}));
  }
  EXPECT_TRUE(events("w5").empty() && events("w6").empty() && events("w1").empty());
}

TEST(TeamNoticeDelivery, AChatNoAdapterServesIsReported) {
  deliver_team_notice("discord:404", "hello");
  bool found = false;
  for (const auto& line : log::read_main_log_tail(200))
    found = found || line.find("团队通知未送达（渠道不支持或未配置）: discord:404") != std::string::npos;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zelt::team_im
