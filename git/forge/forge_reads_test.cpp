// The reads against the loopback forge in both dialects: which requests are made and what is
// read from the answers (the records' conversion rules included).
#include "git/forge/forge_reads.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "git/forge/testing/loopback_forge.hpp"

namespace zelt::git {
namespace {

namespace fx = testing::fixtures;
using testing::ForgeRoad;
using testing::LoopbackForge;
using Paths = std::vector<std::string>;

constexpr std::string_view kForbidden = "无权限或触发限流（403）—— 检查 token 的 read_api/repo 权限；no reviews for you";

class GitHubReads : public ::testing::Test {
 protected:
  LoopbackForge forge{ForgeKind::GitHub, ForgeRoad::PublicGitHub};
  ForgeRepo repo = forge.repo();
};

class GitLabReads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::loopback_certificate()) GTEST_SKIP() << "the openssl tool could not make a certificate";
    forge = std::make_unique<LoopbackForge>(ForgeKind::GitLab);
    repo = forge->repo();
  }
  std::unique_ptr<LoopbackForge> forge;
  ForgeRepo repo;
};

TEST_F(GitHubReads, IssuesLeaveOutPullRequestsAndReadEachMember) {
  forge.answer("/repos/team/app/issues", std::string(fx::kGitHubIssues));
  const auto items = list_items(ForgeKind::GitHub, repo, "tok", ForgeItemKind::Issues, true);
  ASSERT_TRUE(items) << items.error();
  ASSERT_EQ(items->size(), 2u);
  ForgeItem first;
  first.number = 1;
  first.title = "Crash on start";
  first.body = "It crashes.";
  first.state = "open";
  first.author = "alice";
  first.labels = {"bug"};
  first.url = "https://github.test/team/app/issues/1";
  first.updated_at = "2026-01-02T03:04:05Z";
  first.node_id = "I_kwDO1";
  first.assignees = {"bob"};
  first.comments = 2;
  EXPECT_EQ((*items)[0], first);
  EXPECT_EQ((*items)[1].number, 3u);
  EXPECT_EQ((*items)[1].body, "") << "a null body hides the description";

  ASSERT_TRUE(list_items(ForgeKind::GitHub, repo, "tok", ForgeItemKind::Issues, false));
  EXPECT_EQ(forge.paths(), (Paths{"/repos/team/app/issues?state=open&per_page=50",
                                  "/repos/team/app/issues?state=all&per_page=50"}));
}

TEST_F(GitHubReads, PullRequestsMilestonesAndTheKindsOfAList) {
  forge.answer("/repos/team/app/pulls", std::string(fx::kGitHubPulls));
  forge.answer("/repos/team/app/milestones", std::string(fx::kGitHubMilestones));
  const auto pulls = list_items(ForgeKind::GitHub, repo, "tok", ForgeItemKind::PullRequests, true);
  ASSERT_TRUE(pulls);
  ASSERT_EQ(pulls->size(), 1u);
  EXPECT_TRUE((*pulls)[0].is_pull_request);
  EXPECT_TRUE((*pulls)[0].draft);
  EXPECT_EQ((*pulls)[0].source_branch, "fix-crash");
  EXPECT_EQ((*pulls)[0].target_branch, "main");

  const auto milestones = list_items(ForgeKind::GitHub, repo, "tok", ForgeItemKind::Milestones, true);
  ASSERT_TRUE(milestones);
  ASSERT_EQ(milestones->size(), 1u);
  EXPECT_EQ((*milestones)[0].open_issues, 3u);
  EXPECT_EQ((*milestones)[0].closed_issues, 7u);
  EXPECT_EQ((*milestones)[0].due, "2026-03-01T08:00:00Z");
  EXPECT_EQ((*milestones)[0].body, "First");

  EXPECT_EQ(list_items(ForgeKind::GitHub, repo, "tok", ForgeItemKind::Discussions, true).error(),
            "该类别暂不支持（方案 L1 只读范围）");
  EXPECT_EQ(forge.requests().size(), 2u);

  // The same elements read as other kinds of list: nothing skipped, a pull request known by its key.
  const auto elements = nlohmann::json::parse(fx::kGitHubIssues);
  for (const auto list_kind : {ForgeItemKind::PullRequests, ForgeItemKind::Discussions}) {
    std::vector<bool> pull_flags;
    for (const auto& element : elements) pull_flags.push_back(read_forge_item(element, ForgeKind::GitHub, list_kind)->is_pull_request);
    EXPECT_EQ(pull_flags, (std::vector<bool>{list_kind == ForgeItemKind::PullRequests, true,
                                             list_kind == ForgeItemKind::PullRequests}));
  }
}

TEST_F(GitHubReads, ActivityOfAPullRequestKeepsCommentsWhenReviewsFail) {
  forge.answer("/repos/team/app/issues/2/comments?per_page=50", std::string(fx::kGitHubIssueComments));
  forge.answer_once("/repos/team/app/pulls/2/reviews", std::string(fx::kGitHubReviews));
  auto activity = item_activity(ForgeKind::GitHub, repo, "tok", ForgeItemKind::PullRequests, 2);
  ASSERT_TRUE(activity) << activity.error();
  EXPECT_EQ(activity->comments,
            (std::vector<ForgeComment>{{"bob", "Seen it too.", "2026-01-03T00:00:00Z", 101},
                                       {"alice", "Fixed in #2", "2026-01-04T00:00:00Z", 0}}));
  EXPECT_EQ(activity->reviews, (std::vector<ForgeReview>{{"carol", "APPROVED", "LGTM", "2026-01-05T00:00:00Z"}}));
  EXPECT_EQ(activity->review_error, "");

  forge.answer("/repos/team/app/pulls/2/reviews", "no reviews for you", 403);
  activity = item_activity(ForgeKind::GitHub, repo, "tok", ForgeItemKind::PullRequests, 2);
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->comments.size(), 2u);
  EXPECT_TRUE(activity->reviews.empty());
  EXPECT_EQ(activity->review_error, kForbidden);

  // An issue reads no reviews; a milestone reads nothing; a failed comment read fails the whole.
  ASSERT_TRUE(item_activity(ForgeKind::GitHub, repo, "tok", ForgeItemKind::Issues, 2));
  ASSERT_TRUE(item_activity(ForgeKind::GitHub, repo, "tok", ForgeItemKind::Milestones, 4));
  EXPECT_EQ(forge.paths().size(), 5u);
  forge.answer_once("/repos/team/app/issues/9/comments", "", 404);
  EXPECT_EQ(item_activity(ForgeKind::GitHub, repo, "tok", ForgeItemKind::Issues, 9).error(),
            "仓库不存在或 token 看不到它（404）—— 检查 host/owner/repo 与 token 范围");
}

TEST_F(GitHubReads, UsersByTokenAndByName) {
  forge.answer("/users/bob", R"({"login": "bob", "id": 7})");
  forge.answer("/users/a%20%40b", R"({"login": "a @b", "id": "12"})");
  forge.answer("/user", R"({"id": 3})");
  for (const char* blank : {"@@ ", "  @ ", ""}) EXPECT_EQ(find_user(ForgeKind::GitHub, repo, "t", blank).error(), "请填用户名");
  EXPECT_TRUE(forge.requests().empty());
  EXPECT_EQ(find_user(ForgeKind::GitHub, repo, "t", " @bob "), (ForgeUser{"bob", 7}));
  EXPECT_EQ(find_user(ForgeKind::GitHub, repo, "t", "a @b"), (ForgeUser{"a @b", 0}));
  EXPECT_EQ(current_user(ForgeKind::GitHub, repo, "t").error(), "拿不到当前用户（/user 响应缺少登录名）");
  EXPECT_EQ(forge.paths(), (Paths{"/users/bob", "/users/a%20%40b", "/user"}));
}

TEST_F(GitHubReads, NamespacesAreTheUserThenTheOrganisations) {
  forge.answer("/user/orgs?per_page=100", R"([{"login": "acme", "id": 50}, {"login": " "}, {"id": 9}])");
  forge.answer("/user", R"({"login": "alice", "id": 11})");
  EXPECT_EQ(list_namespaces(ForgeKind::GitHub, repo, "t"),
            (std::vector<ForgeNamespace>{{"alice", "alice", 11, false}, {"acme", "acme", 50, true}}));
  EXPECT_EQ(github_namespaces(nlohmann::json{{"login", "solo"}}, nlohmann::json::object()),
            (std::vector<ForgeNamespace>{{"solo", "solo", 0, false}}));

  LoopbackForge empty(ForgeKind::GitHub, ForgeRoad::PublicGitHub);
  empty.answer("/user/orgs", "[]");
  empty.answer("/user", R"({"id": 1})");
  EXPECT_EQ(list_namespaces(ForgeKind::GitHub, empty.repo(), "t").error(),
            "这台 host 上没拉到任何命名空间（token 权限或 host 不对？）—— 列表来自平台 API");
}

TEST_F(GitLabReads, MergeRequestsIssuesAndMilestonesInGitLabShape) {
  forge->answer("/projects/team%2Fapp/merge_requests", std::string(fx::kGitLabMergeRequests));
  forge->answer("/projects/team%2Fapp/issues", std::string(fx::kGitLabIssues));
  forge->answer("/projects/team%2Fapp/milestones", std::string(fx::kGitLabMilestones));
  const auto options = forge->options();

  const auto requests = list_items(ForgeKind::GitLab, repo, "tok", ForgeItemKind::PullRequests, true, options);
  ASSERT_TRUE(requests) << requests.error();
  ASSERT_EQ(requests->size(), 1u);
  const ForgeItem& mr = (*requests)[0];
  EXPECT_EQ(mr.number, 5u);
  EXPECT_EQ(mr.url, "https://gitlab.test/team/app/-/merge_requests/5");
  EXPECT_EQ(mr.source_branch, "feature");
  EXPECT_EQ(mr.target_branch, "main");
  EXPECT_EQ(mr.node_id, "");
  EXPECT_EQ(mr.comments, 0u);
  EXPECT_EQ(mr.author, "dave");
  EXPECT_EQ(mr.body, "Adds it");
  EXPECT_EQ(mr.labels, (std::vector<std::string>{"feature"}));
  EXPECT_EQ(mr.assignees, (std::vector<std::string>{"erin"}));
  EXPECT_TRUE(mr.is_pull_request);

  const auto issues = list_items(ForgeKind::GitLab, repo, "tok", ForgeItemKind::Issues, true, options);
  ASSERT_TRUE(issues);
  ASSERT_EQ(issues->size(), 2u);
  EXPECT_EQ((*issues)[0].labels, (std::vector<std::string>{"docs", "p1"}));
  EXPECT_EQ((*issues)[1].number, 0u) << "a number given as text";

  const auto milestones = list_items(ForgeKind::GitLab, repo, "tok", ForgeItemKind::Milestones, true, options);
  ASSERT_TRUE(milestones);
  EXPECT_EQ((*milestones)[0].due, "2026-02-01");
  EXPECT_EQ((*milestones)[0].open_issues, 0u);
  EXPECT_EQ((*milestones)[0].number, 2u);
  ASSERT_TRUE(list_items(ForgeKind::GitLab, repo, "tok", ForgeItemKind::Milestones, false, options));

  EXPECT_EQ(list_items(ForgeKind::GitLab, repo, "tok", ForgeItemKind::Discussions, true, options).error(),
            "GitLab 没有 Discussions 概念（仅 GitHub 有）");
  EXPECT_EQ(forge->paths(), (Paths{"/projects/team%2Fapp/merge_requests?state=opened&per_page=50",
                                   "/projects/team%2Fapp/issues?state=opened&per_page=50",
                                   "/projects/team%2Fapp/milestones?state=active&per_page=50",
                                   "/projects/team%2Fapp/milestones?state=all&per_page=50"}));
  // A reply of the wrong shape is an empty list.
  forge->answer_once("/projects/team%2Fapp/issues", R"({"message": "odd"})");
  EXPECT_EQ(list_items(ForgeKind::GitLab, repo, "tok", ForgeItemKind::Issues, true, options), std::vector<ForgeItem>{});
}

TEST_F(GitLabReads, NotesApprovalsUsersAndNamespaces) {
  forge->answer("/projects/team%2Fapp/merge_requests/5/notes?per_page=50", std::string(fx::kGitLabNotes));
  forge->answer("/projects/team%2Fapp/merge_requests/5/approvals", std::string(fx::kGitLabApprovals));
  forge->answer("/projects/team%2Fapp/issues/7/notes?per_page=50", "[]");
  forge->answer("/users?username=nobody", "[]");
  forge->answer("/users?username=dave", R"([{"username": "dave", "id": 4}, {"username": "other"}])");
  forge->answer("/namespaces?per_page=100",
                R"([{"id": 1, "name": "Dave", "full_path": "dave", "kind": "user"},
                    {"id": 2, "name": "Team"},
                    {"id": 3, "full_path": "team/sub", "kind": "group"},
                    {"id": -1, "full_path": "negative"}, {"full_path": "no-id"}, {"id": 5, "name": " "}])");
  const auto options = forge->options();

  const auto activity = item_activity(ForgeKind::GitLab, repo, "tok", ForgeItemKind::PullRequests, 5, options);
  ASSERT_TRUE(activity) << activity.error();
  EXPECT_EQ(activity->comments,
            (std::vector<ForgeComment>{{"dave", "from the note member", "2026-01-07T00:00:00Z", 201},
                                       {"erin", "from the body member", "2026-01-08T00:00:00Z", 202}}));
  EXPECT_EQ(activity->reviews, (std::vector<ForgeReview>{{"frank", "APPROVED", "", "2026-01-09T00:00:00Z"}}));
  ASSERT_TRUE(item_activity(ForgeKind::GitLab, repo, "tok", ForgeItemKind::Issues, 7, options));

  EXPECT_EQ(find_user(ForgeKind::GitLab, repo, "t", "nobody", options).error(), "查不到用户 nobody");
  EXPECT_EQ(find_user(ForgeKind::GitLab, repo, "t", "@dave", options), (ForgeUser{"dave", 4}));

  EXPECT_EQ(list_namespaces(ForgeKind::GitLab, ForgeRepo{repo.host, "", ""}, "t", options),
            (std::vector<ForgeNamespace>{{"Dave", "dave", 1, false}, {"Team", "Team", 2, true}, {"team/sub", "team/sub", 3, true}}));
  EXPECT_EQ(forge->paths(), (Paths{"/projects/team%2Fapp/merge_requests/5/notes?per_page=50",
                                   "/projects/team%2Fapp/merge_requests/5/approvals",
                                   "/projects/team%2Fapp/issues/7/notes?per_page=50", "/users?username=nobody",
                                   "/users?username=dave", "/namespaces?per_page=100"}));
  for (const auto& request : forge->requests()) {
    EXPECT_EQ(request.header("PRIVATE-TOKEN"), request.target.find("/users") != std::string::npos ||
                                                       request.target.find("/namespaces") != std::string::npos
                                                   ? "t"
                                                   : "tok");
    EXPECT_FALSE(request.header("Authorization"));
  }
}

TEST(ForgeRecords, ConversionRulesOfOddValues) {
  const auto element = nlohmann::json::parse(R"({"number": -3, "title": 5, "body": "b", "description": "d",
      "labels": "not a list", "html_url": "https://b", "web_url": "https://a", "comments": 4294967301,
      "user": "not an object", "pull_request": null, "draft": "yes"})");
  const auto item = read_forge_item(element, ForgeKind::GitHub, ForgeItemKind::PullRequests);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->number, 0u);
  EXPECT_EQ(item->title, "");
  EXPECT_EQ(item->body, "b");
  EXPECT_TRUE(item->labels.empty());
  EXPECT_EQ(item->url, "https://b");
  EXPECT_EQ(item->comments, 5u) << "the low 32 bits";
  EXPECT_EQ(item->author, "");
  EXPECT_FALSE(item->draft);
  EXPECT_FALSE(read_forge_item(element, ForgeKind::GitHub, ForgeItemKind::Issues)) << "a null pull_request still counts";
  EXPECT_EQ(read_forge_item(nlohmann::json::parse(R"({"description": "d"})"), ForgeKind::GitLab, ForgeItemKind::Issues)->body, "d");

  EXPECT_EQ(parse_forge_user(ForgeKind::GitHub, nlohmann::json::parse(R"({"username": "x"})")), std::nullopt);
  EXPECT_EQ(parse_forge_user(ForgeKind::GitHub, nlohmann::json::parse(R"({"login": "x", "id": "9"})")), (ForgeUser{"x", 0}));
  EXPECT_EQ(read_label_name(nlohmann::json("plain"), ForgeKind::GitHub), std::nullopt);
  EXPECT_EQ(read_label_name(nlohmann::json::parse(R"({"name": "n"})"), ForgeKind::GitLab), std::nullopt);
}

}  // namespace
}  // namespace zelt::git
