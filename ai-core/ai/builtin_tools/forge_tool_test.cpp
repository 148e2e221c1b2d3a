// The forge tool's own rules: its texts, its cuts, and that every refusal comes before the first
// write. The forge client is not in this build, so the cases run against a forge held in memory
// behind the client's table, which records every write the tool asks for.
#include "ai/builtin_tools/forge_tool.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ai/builtin_tools/builtin_testing.hpp"
#include "ai/tool_catalog/execute/tool_body_registry.hpp"

namespace zelt::tools::builtin {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A forge of one repository "team/app" on GitHub, its items and comments held here, its writes
// and remote changes recorded.
struct ForgeToolMemoryForge {
  std::vector<ForgeItem> items;
  std::vector<ForgeItemComment> comments;
  std::vector<ForgeNamespace> namespaces{{"me", 1, ForgeNamespaceKind::Personal},
                                         {"team", 2, ForgeNamespaceKind::Group}};
  std::vector<std::string> writes;
  std::vector<std::string> created_repos;
  std::vector<std::string> remote_changes;
  std::vector<bool> listed_open_only;

  ForgeServices services() {
    ForgeServices s;
    s.resolve_forge_repo = [](const std::filesystem::path&) -> std::expected<ForgeRepoContext, std::string> {
      return ForgeRepoContext{ForgePlatform::GitHub, "github.example", "team", "app", nullptr};
    };
    s.list_forge_items = [this](const ForgeRepoContext&, ForgeItemKind, bool open_only) {
      listed_open_only.push_back(open_only);
      return std::expected<std::vector<ForgeItem>, std::string>(items);
    };
    s.get_forge_item_comments = [this](const ForgeRepoContext&, ForgeItemKind, std::uint64_t) {
      return std::expected<std::vector<ForgeItemComment>, std::string>(comments);
    };
    s.write_forge_item = [this](const ForgeRepoContext&, ForgeItemKind, std::optional<std::uint64_t> number,
                                const ForgeWrite& write) -> std::expected<ForgeCreatedItem, std::string> {
      writes.push_back(std::to_string(write.index()) + "#" + (number ? std::to_string(*number) : "-"));
      return ForgeCreatedItem{7, "https://github.example/team/app/issues/7"};
    };
    s.forge_item_web_url = [](const ForgeRepoContext&, std::uint64_t number, bool request) {
      return "https://github.example/team/app/" + std::string(request ? "pull/" : "issues/") + std::to_string(number);
    };
    s.resolve_forge_account = [](const std::filesystem::path&) -> std::expected<ForgeAccount, std::string> {
      return ForgeAccount{ForgePlatform::GitHub, "github.example", std::nullopt, nullptr};
    };
    s.list_forge_namespaces = [this](const ForgeAccount&) {
      return std::expected<std::vector<ForgeNamespace>, std::string>(namespaces);
    };
    s.create_forge_repo = [this](const ForgeAccount&, const ForgeNamespace& space, std::string_view slug,
                                 std::string_view) -> std::expected<ForgeCreatedRepo, std::string> {
      created_repos.push_back(space.path + "/" + std::string(slug));
      return ForgeCreatedRepo{"https://github.example/" + space.path + "/" + std::string(slug) + ".git",
                              "https://github.example/" + space.path + "/" + std::string(slug)};
    };
    s.is_name_taken_error = [](std::string_view error) { return error.find("already exists") != std::string::npos; };
    s.repo_slug = [](std::string_view name) { return std::string(name); };
    s.last_namespace_for_host = [](std::string_view) { return std::optional<std::string>(); };
    s.check_remote_url = [](std::string_view url) -> std::expected<std::string, RemoteUrlProblem> {
      return std::string(url);
    };
    s.set_git_remote = [this](const std::filesystem::path&, std::string_view name,
                              std::string_view url) -> std::expected<RemoteChange, GitRunFailure> {
      remote_changes.push_back(std::string(name) + " " + std::string(url));
      return RemoteChange::Added;
    };
    return s;
  }
};

ForgeItem forge_tool_item(std::uint64_t number, std::string title, std::string author = "alice") {
  ForgeItem item;
  item.number = number;
  item.title = std::move(title);
  item.author = std::move(author);
  item.state = "open";
  item.web_url = "https://github.example/team/app/issues/" + std::to_string(number);
  return item;
}

class ForgeToolTest : public testing::BuiltinBodiesTest {
 protected:
  std::expected<std::string, std::string> forge(json arguments) {
    return forge_tool(arguments, context_, services_);
  }
  ForgeToolMemoryForge memory_;
  ForgeServices services_ = memory_.services();
};

TEST(ForgeCutTextMiddle, LongTextsKeepTheirStartAndEnd) {
  EXPECT_EQ(cut_text_middle(std::string(6000, 'a'), 6000), std::string(6000, 'a'));
  const std::string body = std::string(4500, 'a') + "b" + std::string(1500, 'c');
  EXPECT_EQ(cut_text_middle(body, 6000), std::string(4500, 'a') + "\n…（中间省略 1 字）…\n" + std::string(1500, 'c'));
  // Characters, not bytes, are counted.
  EXPECT_EQ(cut_text_middle("一二三四五", 4), "一二三\n…（中间省略 1 字）…\n五");
}

TEST_F(ForgeToolTest, WithoutAnOpenProjectEveryActionIsRefusedBeforeAnythingIsResolved) {
  config_->project_root.reset();
  for (const char* action : {"list", "get", "comment", "assign", "set_state", "create", "create_repo", "create_pr",
                             "edit_issue", "delete_issue"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(forge({{"action", action}}).error(), "没有打开项目 —— 协作面按项目远端认仓库");
    EXPECT_EQ(forge_tool({{"action", action}}, context_, ForgeServices{}).error(),
              "没有打开项目 —— 协作面按项目远端认仓库");
  }
  EXPECT_TRUE(memory_.listed_open_only.empty());
  EXPECT_EQ(forge({}).error(), "缺少 `action`");
}

TEST_F(ForgeToolTest, WithoutTheClientTheToolIsNotOffered) {
  EXPECT_FALSE(forge_tool_available(*forge_services()));
  EXPECT_FALSE(find_tool_body("forge", ToolRoad::Dispatcher));
  EXPECT_EQ(forge_tool({{"action", "list"}}, context_, *forge_services()).error(), std::string(kForgeUnavailable));
  EXPECT_TRUE(forge_tool_available(services_));
}

TEST_F(ForgeToolTest, TheListFiltersCountsAndStopsAt30) {
  for (std::uint64_t n = 1; n <= 31; ++n)
    memory_.items.push_back(forge_tool_item(n, "任务 " + std::to_string(n), "bob"));
  memory_.items.push_back(forge_tool_item(40, "other", "carol"));
  const auto listed = forge({{"action", "list"}, {"state", "closed"}, {"query", "  BOB "}});
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_THAT(*listed, StartsWith("team/app · GitHub · 31 条（state=closed，query=bob）\n" +
                                  std::string(kForgeExternalContentWarning) + "\n#1 [open] 任务 1 · @bob · 🏷- · 💬0\n  "
                                  "https://github.example/team/app/issues/1\n"));
  EXPECT_THAT(*listed, HasSubstr("#30 [open]"));
  EXPECT_THAT(*listed, ::testing::Not(HasSubstr("#31 [open]")));
  EXPECT_THAT(*listed, ::testing::EndsWith("（只列了前 30 条，共 31 条）\n"));
  EXPECT_EQ(memory_.listed_open_only, std::vector<bool>{false});
  EXPECT_THAT(*forge({{"action", "list"}, {"state", "merged"}}), StartsWith("team/app · GitHub · 32 条（state=merged）\n"));
  EXPECT_EQ(memory_.listed_open_only.back(), true);
}

TEST_F(ForgeToolTest, GetShowsTheCutBodyAndTheLastTenComments) {
  ForgeItem item = forge_tool_item(12, "Crash");
  item.body = std::string(4500, 'a') + "b" + std::string(1500, 'c');
  item.labels = {"bug", "p1"};
  memory_.items.push_back(item);
  for (int i = 1; i <= 12; ++i) memory_.comments.push_back({"u" + std::to_string(i), "note " + std::to_string(i), "t"});
  const auto shown = forge({{"action", "get"}, {"number", 12}});
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_THAT(*shown, StartsWith("team/app #12（GitHub）\n" + std::string(kForgeExternalContentWarning) +
                                 "\n\nCrash\n状态：open · 作者：@alice\n标签：bug, p1\n"));
  EXPECT_THAT(*shown, HasSubstr("\n…（中间省略 1 字）…\n"));
  EXPECT_THAT(*shown, HasSubstr("\n--- 评论（12 条）---\n@u3（t）：note 3\n"));
  EXPECT_THAT(*shown, ::testing::Not(HasSubstr("@u2（")));

  for (const json& number : {json("12"), json(-1)}) {
    SCOPED_TRACE(number.dump());
    EXPECT_EQ(forge({{"action", "get"}, {"number", number}}).error(), "缺少 `number`（条目编号）");
  }
  EXPECT_EQ(forge({{"action", "get"}, {"number", 99}}).error(), "team/app 里没有 #99（可能编号不在这一类；试试换 kind）");
  EXPECT_EQ(forge({{"action", "list"}, {"kind", "wiki"}}).error(), "kind 不认识：wiki（可用 issues / prs / milestones）");
}

TEST_F(ForgeToolTest, RefusedWritesWriteNothing) {
  memory_.items.push_back(forge_tool_item(5, "Fix login"));
  const struct {
    json arguments;
    const char* error;
  } cases[] = {
      {{{"action", "delete_issue"}, {"number", 5}, {"expected_title", "fix login"}},
       "标题对不上，**没有删除任何东西**。\n你给的：`fix login`\n服务器上这一条现在的标题：`Fix login`\n先确认是不是要删这一条（编号可能记错了）。"},
      {{{"action", "delete_issue"}, {"number", 5}, {"expected_title", "  "}},
       "删除必须带 `expected_title`（这一条**现在**的标题）—— 先 `get` 看一眼再删"},
      {{{"action", "edit_issue"}, {"number", 5}}, "title 与 body 至少要给一个 —— 两个都省略等于什么都没改，不发这次写"},
      {{{"action", "edit_issue"}, {"number", 5}, {"title", " "}}, "标题不能改成空"},
      {{{"action", "comment"}, {"number", 5}, {"body", "\n"}}, "评论正文不能为空"},
      {{{"action", "create"}, {"title", ""}}, "标题必填"},
      {{{"action", "create_pr"}, {"title", "x"}, {"head", "dev"}, {"base", " "}},
       "源分支（head）与目标分支（base）都必填 —— 建 PR 必须说清**从哪合到哪**"},
      {{{"action", "create_repo"}, {"name", "tool"}, {"namespace", "ghost"}},
       "命名空间 `ghost` 不在这台服务器上你可用的列表里 —— 可用的有：me、team\n（**不要凭空编一个**；要在新组下建库得先去平台上把组建出来）"},
      {{{"action", "create_repo"}, {"name", "tool"}, {"visibility", "secret"}},
       "visibility 不认识：secret（可用 private / internal / public；GitHub 没有 internal ⇒ 会如实拒绝，不偷降级成 private）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(forge(c.arguments).error(), c.error);
  }
  EXPECT_TRUE(memory_.writes.empty());
  EXPECT_TRUE(memory_.created_repos.empty());

  // Blanks around the title do not count; the delete then happens.
  EXPECT_THAT(*forge({{"action", "delete_issue"}, {"number", 5}, {"expected_title", " Fix login "}}),
              StartsWith("✅ 已删除 team/app #5「Fix login」\n（**不可逆**：平台侧没有回收站。https://github.example/team/app/issues/5\n"));
  EXPECT_EQ(memory_.writes, std::vector<std::string>{"6#5"});
}

TEST_F(ForgeToolTest, TheWritesSayWhatTheyDid) {
  memory_.items.push_back(forge_tool_item(5, "Fix login"));
  EXPECT_EQ(forge({{"action", "comment"}, {"number", 5}, {"body", "looks good"}}), "✅ 已评论 team/app #5（GitHub）");
  EXPECT_EQ(forge({{"action", "assign"}, {"number", 5}, {"assign", false}}), "✅ 已取消认领 team/app #5");
  EXPECT_EQ(forge({{"action", "set_state"}, {"number", 5}}), "✅ 已关闭 team/app #5");
  EXPECT_EQ(forge({{"action", "edit_issue"}, {"number", 5}, {"body", "new"}}), "✅ 已更新 team/app #5（GitHub）");
  EXPECT_EQ(forge({{"action", "create"}, {"title", "New"}, {"labels", {"a", 1}}}),
            "✅ 已创建 team/app #7 https://github.example/team/app/issues/7");
  EXPECT_EQ(memory_.writes, (std::vector<std::string>{"2#5", "4#5", "3#5", "5#5", "0#-"}));
}

TEST_F(ForgeToolTest, ANewRepositoryGoesToAListedNamespaceAndPointsOriginThereWhenAsked) {
  EXPECT_EQ(forge({{"action", "create_repo"}, {"name", "tool"}, {"set_origin", false}}),
            "✅ 已在 github.example 的 `me` 下创建 `tool`（private）\nhttps://github.example/me/tool");
  EXPECT_TRUE(memory_.remote_changes.empty());
  EXPECT_EQ(forge({{"action", "create_repo"}, {"name", "tool2"}, {"namespace", " team "}, {"visibility", "public"}}),
            "✅ 已在 github.example 的 `team` 下创建 `tool2`（public）\nhttps://github.example/team/tool2\n✅ 本地 origin "
            "已指向 https://github.example/team/tool2.git（**不会自动推送** —— 要推的话说一声）");
  EXPECT_EQ(memory_.remote_changes, std::vector<std::string>{"origin https://github.example/team/tool2.git"});
}

}  // namespace
}  // namespace zelt::tools::builtin
