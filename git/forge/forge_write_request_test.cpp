// The request of each write action, one table per forge: method, address and body as JSON.
#include "git/forge/forge_write_request.hpp"

#include <gtest/gtest.h>

#include <string>

namespace zelt::git {
namespace {

using http::Method;
using Json = nlohmann::json;
using IK = ForgeItemKind;

struct Case {
  const char* name;
  IK item;
  std::uint64_t number;
  ForgeWriteAction action;
  std::optional<ForgeUser> user;
  // The request, or the refusal when `refusal` is set.
  Method method;
  std::string url;
  std::optional<Json> body;
  const char* refusal = nullptr;
};

const ForgeUser kAlice{"alice", 42};
const ForgeUser kNoId{"ghost", 0};

void check(ForgeKind kind, const ForgeRepo& repo, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto built = build_write_request(kind, repo, c.item, c.number, c.action, c.user);
    if (c.refusal != nullptr) {
      ASSERT_FALSE(built) << built->url;
      EXPECT_EQ(built.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(built->method, c.method);
    EXPECT_EQ(built->url, c.url);
    EXPECT_EQ(built->body, c.body);
  }
}

Case refused(const char* name, IK item, ForgeWriteAction action, const char* refusal,
             std::optional<ForgeUser> user = std::nullopt) {
  return Case{name, item, 3, std::move(action), std::move(user), Method::Post, "", std::nullopt, refusal};
}

constexpr const char* kMilestoneOnly = "里程碑只支持「关闭 / 重开」（编辑里程碑请到网页；认领/评论是 issue 与 PR·MR 的事）";
constexpr const char* kIssueKindOnly = "新建 issue 请在 Issues 类别下操作";

TEST(ForgeWriteRequests, GitHub) {
  const ForgeRepo repo{"github.com", "team", "app"};
  const std::string api = "https://api.github.com/repos/team/app";
  const std::string mutation =
      R"(mutation { convertPullRequestToDraft(input: {pullRequestId: "PR_a\"b\\c"}) { pullRequest { isDraft } } })";
  check(ForgeKind::GitHub, repo,
        {
            refused("create issue on pulls", IK::PullRequests, write::CreateIssue{"t", "", {}}, kIssueKindOnly),
            refused("create issue on discussions", IK::Discussions, write::CreateIssue{"t", "", {}}, kIssueKindOnly),
            refused("create issue on milestones", IK::Milestones, write::CreateIssue{"t", "", {}}, kIssueKindOnly),
            refused("comment on a milestone", IK::Milestones, write::Comment{"x"}, kMilestoneOnly),
            refused("delete a milestone", IK::Milestones, write::Delete{}, kMilestoneOnly),
            refused("ready on an issue", IK::Issues, write::SetReady{"n", true}, "「标记为可评审」只对 PR/MR 有意义"),
            {"milestone state on the issues kind", IK::Issues, 4, write::SetMilestoneState{true}, std::nullopt,
             Method::Patch, api + "/milestones/4", Json{{"state", "closed"}}},
            {"reopen a milestone", IK::Milestones, 4, write::SetMilestoneState{false}, std::nullopt, Method::Patch,
             api + "/milestones/4", Json{{"state", "open"}}},
            {"create issue keeps blanks, leaves out a blank body and no labels", IK::Issues, 0,
             write::CreateIssue{"  Title  ", " \n ", {}}, std::nullopt, Method::Post, api + "/issues",
             Json{{"title", "  Title  "}}},
            {"create issue with labels as an array", IK::Issues, 9, write::CreateIssue{"T", "b", {"red", "ui"}},
             std::nullopt, Method::Post, api + "/issues", Json{{"title", "T"}, {"body", "b"}, {"labels", {"red", "ui"}}}},
            refused("create issue without a title", IK::Issues, write::CreateIssue{" ", "b", {}}, "标题必填"),
            {"create pull request on any kind", IK::Milestones, 0, write::CreatePullRequest{"T", "", "feat", "main"},
             std::nullopt, Method::Post, api + "/pulls", Json{{"title", "T"}, {"head", "feat"}, {"base", "main"}}},
            refused("create pull request without a base", IK::PullRequests, write::CreatePullRequest{"T", "", "f", " "},
                    "标题 / 源分支 / 目标分支都必填"),
            {"assign", IK::PullRequests, 3, write::Assign{std::nullopt, true}, kAlice, Method::Post,
             api + "/issues/3/assignees", Json{{"assignees", {"alice"}}}},
            {"unassign", IK::Issues, 3, write::Assign{std::nullopt, false}, kNoId, Method::Delete,
             api + "/issues/3/assignees", Json{{"assignees", {"ghost"}}}},
            refused("assign without a user", IK::Issues, write::Assign{}, "认领要先知道当前用户（/user）"),
            {"comment", IK::Discussions, 3, write::Comment{"hi"}, std::nullopt, Method::Post, api + "/issues/3/comments",
             Json{{"body", "hi"}}},
            {"close", IK::PullRequests, 3, write::SetState{false}, std::nullopt, Method::Patch, api + "/issues/3",
             Json{{"state", "closed"}}},
            {"ready", IK::PullRequests, 3, write::SetReady{"", true}, std::nullopt, Method::Post,
             api + "/pulls/3/ready_for_review", std::nullopt},
            {"to draft: the node id trimmed and one string value", IK::PullRequests, 3,
             write::SetReady{"  PR_a\"b\\c ", false}, std::nullopt, Method::Post, "https://api.github.com/graphql",
             Json{{"query", mutation}}},
            refused("to draft without a node id", IK::PullRequests, write::SetReady{"  ", false},
                    "转回草稿需要 PR 的 GraphQL 全局 id（`node_id`）—— 这次没拿到；点「刷新」重拉一次列表再试"),
            {"approve", IK::PullRequests, 3, write::Approve{}, std::nullopt, Method::Post, api + "/pulls/3/reviews",
             Json{{"event", "APPROVE"}}},
            refused("approve an issue", IK::Issues, write::Approve{}, "「审核通过」只对 PR/MR 有意义"),
            {"merge", IK::PullRequests, 3, write::Merge{}, std::nullopt, Method::Put, api + "/pulls/3/merge", std::nullopt},
            refused("merge an issue", IK::Issues, write::Merge{}, "「合并」只对 PR/MR 有意义"),
            {"edit with an empty body clears it", IK::Issues, 3, write::Edit{" T ", ""}, std::nullopt, Method::Patch,
             api + "/issues/3", Json{{"title", " T "}, {"body", ""}}},
            refused("edit to a blank title", IK::Issues, write::Edit{"  ", "b"}, "标题不能改成空"),
            {"delete an issue", IK::Issues, 3, write::Delete{}, std::nullopt, Method::Delete, api + "/issues/3",
             std::nullopt},
            refused("delete a pull request", IK::PullRequests, write::Delete{},
                    "GitHub 不能删 PR（只能关闭）—— 删除只对 issue 有意义；要撤销请用「关闭」"),
            {"edit comment", IK::Issues, 3, write::EditComment{"new", 77}, std::nullopt, Method::Patch,
             api + "/issues/comments/77", Json{{"body", "new"}}},
            {"delete comment", IK::PullRequests, 3, write::DeleteComment{77}, std::nullopt, Method::Delete,
             api + "/issues/comments/77", std::nullopt},
            {"request review with the action's login", IK::PullRequests, 3, write::RequestReview{" bob ", true},
             std::nullopt, Method::Post, api + "/pulls/3/requested_reviewers", Json{{"reviewers", {" bob "}}}},
            {"withdraw review", IK::PullRequests, 3, write::RequestReview{"bob", false}, std::nullopt, Method::Delete,
             api + "/pulls/3/requested_reviewers", Json{{"reviewers", {"bob"}}}},
            refused("review on an issue", IK::Issues, write::RequestReview{"bob", true}, "「请求评审」只对 PR/MR 有意义"),
            {"labels unchanged, blanks and repeats included", IK::Issues, 3,
             write::SetLabels{{" x", "y", "y", ""}, {"z"}}, std::nullopt, Method::Put, api + "/issues/3/labels",
             Json{{"labels", {" x", "y", "y", ""}}}},
            {"no labels", IK::Issues, 3, write::SetLabels{{}, {"z"}}, std::nullopt, Method::Put, api + "/issues/3/labels",
             Json{{"labels", Json::array()}}},
            {"milestone with a padded date", IK::Issues, 0, write::CreateMilestone{"v1", " 2025-03-01 ", "d"},
             std::nullopt, Method::Post, api + "/milestones",
             Json{{"title", "v1"}, {"due_on", "2025-03-01T00:00:00Z"}, {"description", "d"}}},
            {"milestone without a due date", IK::Milestones, 5, write::CreateMilestone{"v1", "  ", ""}, std::nullopt,
             Method::Post, api + "/milestones", Json{{"title", "v1"}}},
            refused("milestone without a title", IK::Milestones, write::CreateMilestone{"", "", ""}, "标题必填"),
        });
}

TEST(ForgeWriteRequests, GitLab) {
  const ForgeRepo repo{"gl.example:8443", "team", "app"};
  const std::string api = "https://gl.example:8443/api/v4/projects/team%2Fapp";
  check(ForgeKind::GitLab, repo,
        {
            refused("create issue on merge requests", IK::PullRequests, write::CreateIssue{"t", "", {}}, kIssueKindOnly),
            refused("assign on a milestone", IK::Milestones, write::Assign{}, kMilestoneOnly, kAlice),
            refused("edit a milestone", IK::Milestones, write::Edit{"t", ""}, kMilestoneOnly),
            {"milestone state on issues", IK::Issues, 4, write::SetMilestoneState{false}, std::nullopt, Method::Put,
             api + "/milestones/4", Json{{"state_event", "activate"}}},
            {"close a milestone", IK::Milestones, 4, write::SetMilestoneState{true}, std::nullopt, Method::Put,
             api + "/milestones/4", Json{{"state_event", "close"}}},
            {"create issue: description, labels as one string", IK::Issues, 0,
             write::CreateIssue{" T ", "body", {"red", "ui"}}, std::nullopt, Method::Post, api + "/issues",
             Json{{"title", " T "}, {"description", "body"}, {"labels", "red,ui"}}},
            {"create issue: a blank body and no labels", IK::Issues, 7, write::CreateIssue{"T", "", {}}, std::nullopt,
             Method::Post, api + "/issues", Json{{"title", "T"}}},
            {"create merge request", IK::Issues, 0, write::CreatePullRequest{"T", "d", "feat", "main"}, std::nullopt,
             Method::Post, api + "/merge_requests",
             Json{{"title", "T"}, {"description", "d"}, {"source_branch", "feat"}, {"target_branch", "main"}}},
            {"assign by id", IK::PullRequests, 3, write::Assign{std::nullopt, true}, kAlice, Method::Put,
             api + "/merge_requests/3", Json{{"assignee_ids", {42}}}},
            {"unassign clears every assignee", IK::Issues, 3, write::Assign{std::nullopt, false}, kAlice, Method::Put,
             api + "/issues/3", Json{{"assignee_ids", Json::array()}}},
            refused("assign a user without id", IK::Issues, write::Assign{}, "GitLab 认领需要用户数字 id，但 /user 没返回它",
                    kNoId),
            refused("assign without a user", IK::Issues, write::Assign{}, "认领要先知道当前用户（/user）"),
            {"comment on a merge request", IK::PullRequests, 3, write::Comment{"hi"}, std::nullopt, Method::Post,
             api + "/merge_requests/3/notes", Json{{"body", "hi"}}},
            {"reopen", IK::Issues, 3, write::SetState{true}, std::nullopt, Method::Put, api + "/issues/3",
             Json{{"state_event", "reopen"}}},
            {"ready", IK::PullRequests, 3, write::SetReady{"", true}, std::nullopt, Method::Post,
             api + "/merge_requests/3/notes", Json{{"body", "/ready"}}},
            {"to draft needs no node id", IK::PullRequests, 3, write::SetReady{"", false}, std::nullopt, Method::Post,
             api + "/merge_requests/3/notes", Json{{"body", "/draft"}}},
            {"approve", IK::PullRequests, 3, write::Approve{}, std::nullopt, Method::Post, api + "/merge_requests/3/approve",
             std::nullopt},
            {"merge", IK::PullRequests, 3, write::Merge{}, std::nullopt, Method::Put, api + "/merge_requests/3/merge",
             std::nullopt},
            {"edit with an empty body", IK::PullRequests, 3, write::Edit{"T", ""}, std::nullopt, Method::Put,
             api + "/merge_requests/3", Json{{"title", "T"}, {"description", ""}}},
            refused("edit to a blank title", IK::Issues, write::Edit{" ", "b"}, "标题不能改成空"),
            {"delete a merge request", IK::PullRequests, 3, write::Delete{}, std::nullopt, Method::Delete,
             api + "/merge_requests/3", std::nullopt},
            {"edit a note", IK::Issues, 3, write::EditComment{"b", 9}, std::nullopt, Method::Put, api + "/issues/3/notes/9",
             Json{{"body", "b"}}},
            {"delete a note", IK::PullRequests, 3, write::DeleteComment{9}, std::nullopt, Method::Delete,
             api + "/merge_requests/3/notes/9", std::nullopt},
            {"request review", IK::PullRequests, 3, write::RequestReview{"alice", true}, kAlice, Method::Put,
             api + "/merge_requests/3", Json{{"reviewer_ids", {42}}}},
            {"withdraw clears every reviewer", IK::PullRequests, 3, write::RequestReview{"alice", false}, kAlice,
             Method::Put, api + "/merge_requests/3", Json{{"reviewer_ids", Json::array()}}},
            refused("review without a user", IK::PullRequests, write::RequestReview{"x", true},
                    "GitLab 请求评审要先解析该用户的数字 id"),
            refused("review of a user without id", IK::PullRequests, write::RequestReview{"x", true},
                    "GitLab 请求评审需要用户数字 id，但 /users 没返回它", kNoId),
            {"labels added and removed", IK::Issues, 3, write::SetLabels{{" x", "y", "y", ""}, {"y", "z"}}, std::nullopt,
             Method::Put, api + "/issues/3", Json{{"add_labels", "x"}, {"remove_labels", "z"}}},
            {"the same labels: the empty object", IK::PullRequests, 3, write::SetLabels{{"y"}, {" y "}}, std::nullopt,
             Method::Put, api + "/merge_requests/3", Json::object()},
            {"milestone: the due date unchanged", IK::Milestones, 0, write::CreateMilestone{"S2", " 2025-03-01 ", ""},
             std::nullopt, Method::Post, api + "/milestones", Json{{"title", "S2"}, {"due_date", " 2025-03-01 "}}},
        });
}

TEST(ForgeWriteRequests, Helpers) {
  EXPECT_EQ(distinct_trimmed({" docs", "docs", "", "ui "}), (std::vector<std::string>{"docs", "ui"}));
  EXPECT_EQ(labels_missing_from({"a", "B", "c"}, {"b", "c"}), (std::vector<std::string>{"a", "B"}));
  const struct {
    const char* in;
    const char* out;
  } dates[] = {{" 2025-01-31 ", "2025-01-31T00:00:00Z"}, {"2025-1-31", "2025-1-31"}, {"", ""}, {"  next week ", "next week"}};
  for (const auto& d : dates) EXPECT_EQ(due_date_timestamp(d.in), d.out) << d.in;
  EXPECT_EQ(assignee_body(ForgeKind::GitLab, kAlice, false), (Json{{"assignee_ids", Json::array()}}));
  EXPECT_EQ(assignee_body(ForgeKind::GitHub, kAlice, false), (Json{{"assignees", {"alice"}}}));
  EXPECT_EQ(assignees_url(ForgeKind::GitLab, {"gl.example", "a", "b"}, IK::PullRequests, 5),
            "https://gl.example/api/v4/projects/a%2Fb/merge_requests/5");
  Json object = Json::object();
  put_nonblank(object, "k", " \t");
  put_nonblank(object, "v", " x ");
  EXPECT_EQ(object, (Json{{"v", " x "}}));
  // A create builds the same request whatever the number.
  const ForgeRepo repo{"github.com", "t", "a"};
  const ForgeWriteAction create = write::CreateIssue{"T", "", {}};
  EXPECT_EQ(build_write_request(ForgeKind::GitHub, repo, IK::Issues, 0, create, std::nullopt)->url,
            build_write_request(ForgeKind::GitHub, repo, IK::Issues, 99, create, std::nullopt)->url);
}

}  // namespace
}  // namespace zelt::git
