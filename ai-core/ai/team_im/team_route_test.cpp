#include "ai/team_im/team_route.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ai/config/ai_config.hpp"
#include "ai/remote/telegram_pairing.hpp"
#include "ai/team_im/team_im_fixture.hpp"
#include "base/testing/file_text.hpp"
#include "log/log.hpp"

namespace zelt::team_im {
namespace {

using agent_org::OrgChannel;
using agent_org::TeamBinding;
using testing::team_im_item;
using testing::team_im_org;

bool team_route_log_holds(std::string_view text) {
  for (const auto& line : log::read_main_log_tail(400))
    if (line.find(text) != std::string::npos) return true;
  return false;
}

class TeamRoutes : public testing::TeamImProject {};

TEST_F(TeamRoutes, TheChannelKindsOfAnOrganisationFilterTheSourcesItMatches) {
  const struct {
    std::vector<std::string> kinds;
    bool routed;
  } cases[] = {{{"discord"}, false}, {{}, true}, {{"discord", "telegram"}, true}, {{"Telegram"}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.kinds));
    auto org = team_im_org("acme", {{.id = "general", .im_sources = {"telegram:42"}}});
    org.allowed_channel_kinds = c.kinds;
    write_org(org);
    EXPECT_EQ(resolve_team_route(project(), "telegram:42").has_value(), c.routed);
  }
}

TEST_F(TeamRoutes, ARouteCarriesTheChannelAndItsDefaultRole) {
  write_org(team_im_org("acme", {{.id = "general", .members = {"dev"}, .im_sources = {"telegram:42", " telegram:7"},
                                  .mode = "open", .allowed_roles = {"dev", "lead"}, .default_role = "  ",
                                  .notify = false},
                                 {.id = "builds", .im_sources = {"discord:9"}, .default_role = " dev "},
                                 {.id = "ghosts", .im_sources = {"discord:13"}, .default_role = "nobody"}}));
  const auto general = resolve_team_route(project(), "  telegram:42\n");
  ASSERT_TRUE(general);
  EXPECT_EQ(*general, (TeamRoute{.org_id = "acme", .channel_id = "general", .mode = "open", .default_role = "lead",
                                 .allowed_roles = {"dev", "lead"}, .members = {"dev"}, .role_agent = "lead-agent",
                                 .notify = false}));

  const struct {
    const char* source;
    std::optional<std::string> default_role, role_agent, mode;
  } cases[] = {
      {"discord:9", "dev", "dev-agent", "pairing"},
      {"discord:13", "nobody", std::nullopt, "pairing"},
      // The listed values are compared exactly: a padded entry matches nothing, nor does another case.
      {"telegram:7", std::nullopt, std::nullopt, std::nullopt},
      {"Telegram:42", std::nullopt, std::nullopt, std::nullopt},
      {"telegram:4", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    const auto route = resolve_team_route(project(), c.source);
    ASSERT_EQ(route.has_value(), c.default_role.has_value());
    if (!route) continue;
    EXPECT_EQ(route->default_role, *c.default_role);
    EXPECT_EQ(route->role_agent, c.role_agent);
    EXPECT_EQ(route->mode, *c.mode);
    EXPECT_EQ(route->room_id, std::nullopt);
  }
}

TEST_F(TeamRoutes, ASourceListedByTwoChannelsHasNoRouteAndIsReported) {
  write_org(team_im_org("alpha", {{.id = "c1", .im_sources = {"telegram:42"}}}));
  write_org(team_im_org("beta", {{.id = "c2", .im_sources = {"telegram:42"}}, {.id = "c3", .im_sources = {"x:1"}}}));
  EXPECT_FALSE(resolve_team_route(project(), "telegram:42"));
  EXPECT_TRUE(team_route_log_holds("source telegram:42 同时匹配 2 个团队频道，拒绝自动绑定: alpha/c1, beta/c2"));
  // Two channels of one organisation are just as ambiguous; an organisation that does not load is
  // passed over.
  write_org(team_im_org("beta", {{.id = "c2", .im_sources = {"x:1"}}, {.id = "c3", .im_sources = {"x:1"}}}));
  zelt::testing::write_file(project() / ".zelt-agent/org/broken/org.json", "{");
  EXPECT_FALSE(resolve_team_route(project(), "x:1"));
  EXPECT_TRUE(team_route_log_holds("source x:1 同时匹配 2 个团队频道，拒绝自动绑定: beta/c2, beta/c3"));
  EXPECT_EQ(resolve_team_route(project(), "telegram:42")->org_id, "alpha");
}

TEST_F(TeamRoutes, OnlyABindingToAnExistingRoomOfTheSameChannelMovesTheChat) {
  write_org(team_im_org("acme", {{.id = "general", .im_sources = {"telegram:42"}}}));
  write_item("acme", team_im_item("w1", "in_progress"));
  write_item("acme", team_im_item("w2", "planned", " design "));
  const struct {
    const char* why;
    std::vector<TeamBinding> bindings;
    std::optional<std::string> room;
  } cases[] = {
      {"no binding", {}, std::nullopt},
      {"an item's id", {{"telegram:42", "acme", "general", "w1", "t"}}, "w1"},
      {"an item's own room", {{"telegram:42", "acme", "general", "design", "t"}}, "design"},
      {"the id of an item that has a room of its own", {{"telegram:42", "acme", "general", "w2", "t"}}, std::nullopt},
      {"a removed item", {{"telegram:42", "acme", "general", "w9", "t"}}, std::nullopt},
      {"another organisation", {{"telegram:42", "other", "general", "w1", "t"}}, std::nullopt},
      {"another channel", {{"telegram:42", "acme", "ops", "w1", "t"}}, std::nullopt},
      {"the lobby", {{"telegram:42", "acme", "general", std::nullopt, "t"}}, std::nullopt},
      {"a blank room", {{"telegram:42", "acme", "general", "  ", "t"}}, std::nullopt},
      {"the first binding of the source counts",
       {{"telegram:7", "acme", "general", "w1", "t"}, {"telegram:42", "acme", "general", "w9", "t"},
        {"telegram:42", "acme", "general", "w1", "t"}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ASSERT_TRUE(save_team_bindings(project(), c.bindings));
    const auto route = resolve_team_route(project(), "telegram:42");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->room_id, c.room);
    EXPECT_EQ(load_team_bindings(project()), c.bindings) << "a stale binding stays in the file";
  }
}

TEST_F(TeamRoutes, TheBindingFileIsRewrittenWholeAndABrokenOneReadsAsEmpty) {
  EXPECT_TRUE(load_team_bindings(project()).empty());
  const std::vector<TeamBinding> bindings = {{"telegram:42", "acme", "general", "w1", "2026-01-02T03:04:05+08:00"},
                                             {"discord:9", "acme", "builds", std::nullopt, "2026-01-02T03:04:06+08:00"}};
  ASSERT_TRUE(save_team_bindings(project(), bindings));
  EXPECT_EQ(load_team_bindings(project()), bindings);
  const std::string text = zelt::testing::read_file(team_bindings_path(project()));
  EXPECT_NE(text.find("\n  \"bindings\": [\n    {\n      \"source\": \"telegram:42\",\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"room_id\": null,"), std::string::npos) << text;

  for (const char* broken : {"{", R"({"bindings":[{"source":"s","org_id":"o","channel_id":"c"}]})", "[1]", ""}) {
    SCOPED_TRACE(broken);
    zelt::testing::write_file(team_bindings_path(project()), broken);
    EXPECT_TRUE(load_team_bindings(project()).empty());
  }
  // A folder where the file should be: the writer's text comes back.
  std::filesystem::remove(team_bindings_path(project()));
  std::filesystem::create_directories(team_bindings_path(project()) / "x");
  EXPECT_FALSE(save_team_bindings(project(), bindings));
}

TEST_F(TeamRoutes, ChatsThatBindAtOnceEachKeepTheirBinding) {
  constexpr int kChats = 4, kRounds = 15;
  std::vector<std::thread> chats;
  for (int chat = 0; chat < kChats; ++chat)
    chats.emplace_back([this, chat] {
      for (int round = 0; round < kRounds; ++round) {
        const auto changed = change_team_bindings(project(), [&](std::vector<TeamBinding>& bindings) {
          bindings.push_back({"telegram:" + std::to_string(chat), "acme", "general",
                              "w" + std::to_string(round), "t"});
        });
        EXPECT_TRUE(changed) << changed.error();
      }
    });
  for (auto& chat : chats) chat.join();
  EXPECT_EQ(load_team_bindings(project()).size(), static_cast<std::size_t>(kChats * kRounds));
}

TEST_F(TeamRoutes, OnlyAnOpenChannelLetsASourcePassPairing) {
  write_org(team_im_org("acme", {{.id = "open", .im_sources = {"telegram:1"}, .mode = "open"},
                                 {.id = "paired", .im_sources = {"telegram:2"}},
                                 {.id = "loud", .im_sources = {"telegram:3"}, .mode = "OPEN"}}));
  config::AiConfig config;
  EXPECT_FALSE(source_in_open_team_channel(config, "telegram:1")) << "no project";
  config.project_root = project().string();
  const struct {
    const char* source;
    bool open;
  } cases[] = {{"telegram:1", true}, {"telegram:2", false}, {"telegram:3", false}, {"telegram:4", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(source_in_open_team_channel(config, c.source), c.open);
  }
}

TEST_F(TeamRoutes, TheBotsPairingGateLetsAnOpenTeamChannelThrough) {
  write_org(team_im_org("acme", {{.id = "open", .im_sources = {"telegram:5"}, .mode = "open"},
                                 {.id = "closed", .im_sources = {"telegram:6"}}}));
  config::AiConfig config;
  config.remote.telegram_dm_pairing = true;
  config.project_root = project().string();
  install_open_team_channel_gate();
  EXPECT_EQ(remote::check_sender_pairing(config, " telegram:5"), std::nullopt);
  EXPECT_TRUE(remote::check_sender_pairing(config, "telegram:6").has_value()) << "the default mode pairs";
  config.project_root.reset();
  EXPECT_TRUE(remote::check_sender_pairing(config, "telegram:5").has_value());
  remote::install_open_team_channel_check(nullptr);
}

}  // namespace
}  // namespace zelt::team_im
