#include "ai/team_im/team_room_message.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "ai/team_im/room_log.hpp"
#include "ai/team_im/team_im_fixture.hpp"
#include "ai/team_im/team_route.hpp"
#include "ai/session/team_room_hook.hpp"
#include "ai/tenant/tenant_scope.hpp"

namespace zelt::team_im {
namespace {

using agent_org::OrgChannel;
using testing::team_im_org;

// "kind actor text [work item]" of each event of a room.
std::vector<std::string> room_message_lines(const std::filesystem::path& project, std::string_view room) {
  std::vector<std::string> lines;
  for (const auto& e : read_room_events(project, "acme", room, 100))
    lines.push_back(e.kind + " " + e.actor + " " + e.text + (e.work_item_id ? " [" + *e.work_item_id + "]" : ""));
  return lines;
}

class TeamRoomMessages : public testing::TeamImProject {
 protected:
  session::Session new_session() const {
    session::Session s;
    s.config.project_root = project().string();
    return s;
  }
};

TEST(TeamRoomMentions, NamesFollowAnAtThatStartsAWord) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"hi @coder, @qa-1!", {"coder", "qa-1"}}, {"ab@cd", {}},     {"@dev", {"dev"}},
      {"@ @! x@y @@z", {"z"}},                   {"你好@dev_2。@dev_2", {"dev_2", "dev_2"}},
      {"mail a-@b _@c", {}},                     {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(extract_mentions(c.text), c.names);
  }
}

TEST_F(TeamRoomMessages, AMessageAndItsMentionsAreRecordedUnderTheChannelsRules) {
  write_org(team_im_org("acme", {{.id = "roles", .members = {"ops"}, .im_sources = {"telegram:1"}, .allowed_roles = {"dev"}},
                                 {.id = "members", .members = {"ops"}, .im_sources = {"telegram:2"}},
                                 {.id = "anyone", .im_sources = {"telegram:3"}}}));
  const struct {
    const char* source;
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"telegram:1", "hello @dev and @ops",
       {"message_in telegram:1 hello @dev and @ops", "mention telegram:1 @dev 已记录（只唤醒/沟通，不分配任务）",
        "mention_denied telegram:1 @ops 不在该频道允许的角色中（已忽略路由）"}},
      {"telegram:1", "/status @dev", {}},
      {"telegram:1", " \n/room", {}},
      {"telegram:2", "@ops @dev",
       {"message_in telegram:2 @ops @dev", "mention telegram:2 @ops 已记录（只唤醒/沟通，不分配任务）",
        "mention_denied telegram:2 @dev 不在该频道允许的角色中（已忽略路由）"}},
      {"telegram:3", "@a @a",
       {"message_in telegram:3 @a @a", "mention telegram:3 @a 已记录（只唤醒/沟通，不分配任务）",
        "mention telegram:3 @a 已记录（只唤醒/沟通，不分配任务）"}},
      {"telegram:3", "", {"message_in telegram:3 "}},
      {"telegram:9", "not in any channel", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " " + c.text);
    const auto log = room_log_path(project(), "acme", "lobby").value();
    std::filesystem::remove(log);
    auto s = new_session();
    const auto recorded = record_team_room_message(s, c.source, c.text);
    ASSERT_TRUE(recorded) << recorded.error().message;
    EXPECT_EQ(room_message_lines(project(), "lobby"), c.lines);
  }
}

TEST_F(TeamRoomMessages, TheChannelGivesTheSessionItsAgentOrganisationAndTenant) {
  write_org(team_im_org("acme", {{.id = "general", .im_sources = {"telegram:42"}}}));
  write_item("acme", testing::team_im_item("w1", "in_progress"));
  ASSERT_TRUE(save_team_bindings(project(), std::vector<agent_org::TeamBinding>{
                                                {"telegram:42", "acme", "general", "w1", "t"}}));
  tenant::with_tenant_scope(std::nullopt);
  auto s = new_session();
  const auto recorded = record_team_room_message(s, "telegram:42", "ship it");
  ASSERT_TRUE(recorded) << recorded.error().message;
  EXPECT_EQ(s.agent_id, "lead-agent");
  EXPECT_EQ(s.org_id, "acme");
  ASSERT_TRUE(s.tenant_scope);
  EXPECT_EQ(s.tenant_scope->actor_id, "telegram:42");
  const auto thread_tenant = tenant::current_tenant();
  ASSERT_TRUE(thread_tenant) << "the turn's thread acts for the tenant too";
  EXPECT_EQ(thread_tenant->actor_id, "telegram:42");
  EXPECT_EQ(thread_tenant->workspace_id, s.tenant_scope->workspace_id);
  tenant::with_tenant_scope(std::nullopt);
  EXPECT_EQ(room_message_lines(project(), "w1"), (std::vector<std::string>{"message_in telegram:42 ship it [w1]"}));
  EXPECT_TRUE(room_message_lines(project(), "lobby").empty());

  // A session without a project records nothing and stays as it was.
  session::Session plain;
  ASSERT_TRUE(record_team_room_message(plain, "telegram:42", "hi"));
  EXPECT_EQ(plain.agent_id, "assistant");
  EXPECT_FALSE(plain.org_id);
}

TEST_F(TeamRoomMessages, TheSessionsBuiltInRecordsThroughTheInstalledRecorder) {
  write_org(team_im_org("acme", {{.id = "general", .im_sources = {"telegram:42"}}}));
  auto s = new_session();
  session::SessionServices services;
  ASSERT_TRUE(services.record_team_room_message(s, "telegram:42", "before"));
  install_team_room_recording();
  ASSERT_TRUE(services.record_team_room_message(s, "telegram:42", "after"));
  session::install_team_room_recorder(nullptr);
  tenant::with_tenant_scope(std::nullopt);
  EXPECT_EQ(room_message_lines(project(), "lobby"), (std::vector<std::string>{"message_in telegram:42 after"}));
}

}  // namespace
}  // namespace zelt::team_im

namespace zelt::team_im {
namespace {

TEST_F(TeamRoomMessages, TaskApprovalsAndResultsGoToTheChatsRoomBySystem) {
  write_org(team_im_org("acme", {{.id = "general", .im_sources = {"telegram:42", "telegram:7"}}}));
  write_item("acme", testing::team_im_item("w1", "in_progress"));
  ASSERT_TRUE(save_team_bindings(project(), std::vector<agent_org::TeamBinding>{
                                                {"telegram:42", "acme", "general", "w1", "t"}}));
  config::AiConfig config;
  record_task_approval_event(config, "telegram:42", "no project: nowhere");
  config.project_root = project().string();
  record_task_approval_event(config, "telegram:42", "已批准并执行");
  record_task_result_event(config, "telegram:7", "任务完成");
  record_task_result_event(config, "telegram:9", "no route: nowhere");
  EXPECT_EQ(room_message_lines(project(), "w1"), (std::vector<std::string>{"task_approval system 已批准并执行 [w1]"}));
  EXPECT_EQ(room_message_lines(project(), "lobby"), (std::vector<std::string>{"task_result system 任务完成"}));
}

}  // namespace
}  // namespace zelt::team_im

namespace zelt::team_im {
namespace {

TEST_F(TeamRoomMessages, TheAttachmentsOfATurnAreOneEventInTheChatsRoom) {
  write_org(team_im_org("acme", {{.id = "general", .im_sources = {"telegram:42", "telegram:7"}}}));
  write_item("acme", testing::team_im_item("w1", "in_progress"));
  ASSERT_TRUE(save_team_bindings(project(), std::vector<agent_org::TeamBinding>{
                                                {"telegram:42", "acme", "general", "w1", "t"}}));
  const std::vector<attachments::MessageAttachment> files = {
      {"/in/a.png", "a.png", attachments::AttachmentKind::Image},
      {"/in/b.pdf", "b.pdf", attachments::AttachmentKind::Document},
      {"/in/c.bin", "c.bin", attachments::AttachmentKind::File}};
  auto s = new_session();
  record_round_attachments(s, "telegram:42", files);
  record_round_attachments(s, "telegram:7", {});
  record_round_attachments(s, "telegram:9", files);
  session::Session plain;
  record_round_attachments(plain, "telegram:7", files);
  EXPECT_EQ(room_message_lines(project(), "w1"),
            (std::vector<std::string>{"attachment telegram:42 本轮附件 图片:a.png, 文档:b.pdf, 文件:c.bin [w1]"}));
  EXPECT_TRUE(room_message_lines(project(), "lobby").empty());

  // The turn's start reaches it through the installed recorder, only when files came.
  install_team_room_recording();
  session::record_attachments_in_team_room(s, "telegram:7", {});
  session::record_attachments_in_team_room(s, "telegram:7", std::span(files).first(1));
  session::install_team_room_recorder(nullptr);
  session::install_team_room_attachment_recorder(nullptr);
  EXPECT_EQ(room_message_lines(project(), "lobby"), (std::vector<std::string>{"attachment telegram:7 本轮附件 图片:a.png"}));
}

}  // namespace
}  // namespace zelt::team_im
