// Writes and repository creation against the loopback forge, and a created repository's clone
// address set as the project's origin and answering from a git daemon on loopback.
#include "git/forge/forge_write.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/http/testing/closed_port.hpp"
#include "base/process.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "git/forge/git_remote.hpp"
#include "git/forge/repo_create.hpp"
#include "git/forge/testing/loopback_forge.hpp"

namespace zelt::git {
namespace {

using testing::ForgeRoad;
using testing::LoopbackForge;
using Json = nlohmann::json;

TEST(ForgeWrites, AUserLookupThatFailsSendsNoWrite) {
  LoopbackForge forge(ForgeKind::GitHub, ForgeRoad::PublicGitHub);
  forge.answer("/user", R"({"id": 5})");
  const auto result = perform_forge_write(ForgeKind::GitHub, forge.repo(), ForgeItemKind::Issues, 3, write::Assign{}, "t");
  EXPECT_EQ(result.error(), "拿不到当前用户（/user 响应缺少登录名）");
  EXPECT_EQ(forge.paths(), (std::vector<std::string>{"/user"}));
}

TEST(ForgeWrites, GitHubCreationsGiveTheirNumberAndAddress) {
  LoopbackForge forge(ForgeKind::GitHub, ForgeRoad::PublicGitHub);
  forge.answer_once("/repos/team/app/issues",
                    R"({"number": 12, "html_url": "https://github.test/team/app/issues/12", "url": "api"})", 201);
  forge.answer_once("/repos/team/app/issues", R"({"number": "13", "html_url": "https://x"})", 201);
  forge.answer("/user", R"({"login": "alice", "id": 9})");
  forge.answer("/repos/team/app/issues/3/assignees", R"({})", 201);
  const write::CreateIssue issue{"T", "", {"bug"}};
  auto created = perform_forge_write(ForgeKind::GitHub, forge.repo(), ForgeItemKind::Issues, 0, issue, "t");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->created, (CreatedItem{12, "https://github.test/team/app/issues/12"}));
  // A number given as text: no created item, but the write succeeded.
  created = perform_forge_write(ForgeKind::GitHub, forge.repo(), ForgeItemKind::Issues, 0, issue, "t");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->created, std::nullopt);

  const auto assigned = perform_forge_write(ForgeKind::GitHub, forge.repo(), ForgeItemKind::Issues, 3, write::Assign{}, "t");
  ASSERT_TRUE(assigned) << assigned.error();
  EXPECT_EQ(assigned->user, (ForgeUser{"alice", 9}));
  EXPECT_EQ(assigned->created, std::nullopt);
  const auto requests = forge.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"title", "T"}, {"labels", {"bug"}}}));
  EXPECT_EQ(requests[3].method, "POST");
  EXPECT_EQ(Json::parse(requests[3].body), (Json{{"assignees", {"alice"}}}));
}

TEST(ForgeWrites, GitLabCreationsAndUsersByName) {
  if (!testing::loopback_certificate()) GTEST_SKIP() << "the openssl tool could not make a certificate";
  LoopbackForge forge(ForgeKind::GitLab);
  forge.answer("/projects/team%2Fapp/issues", R"({"iid": 7, "id": 907, "web_url": "https://gl.test/team/app/-/issues/7"})", 201);
  forge.answer("/users?username=bob", R"([{"username": "bob", "id": 31}])");
  forge.answer("/projects/team%2Fapp/merge_requests/2", R"({"iid": 2})");
  const auto options = forge.options();
  const auto created = perform_forge_write(ForgeKind::GitLab, forge.repo(), ForgeItemKind::Issues, 0,
                                           write::CreateIssue{"T", "d", {}}, "t", options);
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->created, (CreatedItem{7, "https://gl.test/team/app/-/issues/7"}));

  const auto review = perform_forge_write(ForgeKind::GitLab, forge.repo(), ForgeItemKind::PullRequests, 2,
                                          write::RequestReview{"@bob", true}, "t", options);
  ASSERT_TRUE(review) << review.error();
  const auto requests = forge.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(Json::parse(requests[2].body), (Json{{"reviewer_ids", {31}}}));
}

TEST(RepoCreation, EveryCheckComesBeforeAnyRequest) {
  LoopbackForge forge(ForgeKind::GitHub, ForgeRoad::PublicGitHub);
  const struct {
    ForgeKind kind;
    CreateRepoOptions options;
    const char* message;
  } cases[] = {
      {ForgeKind::GitHub, {"me", "   ", 0, false, RepoVisibility::Internal}, "仓库名不能为空"},
      {ForgeKind::GitHub, {"me", "app", 0, false, RepoVisibility::Internal},
       "GitHub 没有 `internal` 可见性（那是 GitLab 的档位）—— 请选 private 或 public"},
      {ForgeKind::GitHub, {" ", "app", 0, false, RepoVisibility::Public}, "GitHub 建库需要命名空间（自己的登录名，或组织的 login）"},
      {ForgeKind::GitLab, {"grp", "app", 0, true, RepoVisibility::Internal},
       "GitLab 建库需要命名空间的数字 id（列表来自 GET /namespaces）—— 点「↻ 重新拉取命名空间」；或自己核对一下这条凭据能不能读 /namespaces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(create_repo(c.kind, forge.host(), c.options, "t").error(), c.message);
  }
  EXPECT_TRUE(forge.requests().empty());
}

TEST(RepoCreation, OrganisationAndUserAddressesAndTheTakenName) {
  LoopbackForge forge(ForgeKind::GitHub, ForgeRoad::PublicGitHub);
  forge.answer_once("/orgs/acme/repos", R"({"clone_url": "https://github.test/acme/app.git", "html_url": "https://github.test/acme/app"})", 201);
  forge.answer_once("/user/repos", R"({"clone_url": "https://github.test/me/app.git"})", 201);
  forge.answer_once("/user/repos", R"({"message": "Repository creation failed.", "errors": [{"message": "name already exists on this account"}]})", 422);
  EXPECT_EQ(create_repo(ForgeKind::GitHub, forge.host(), {" acme ", " app ", 50, true, RepoVisibility::Public}, "t"),
            (CreatedRepo{"https://github.test/acme/app.git", "https://github.test/acme/app"}));
  EXPECT_EQ(create_repo(ForgeKind::GitHub, forge.host(), {"me", "app", 0, false, RepoVisibility::Private}, "t"),
            (CreatedRepo{"https://github.test/me/app.git", ""}));
  const auto taken = create_repo(ForgeKind::GitHub, forge.host(), {"me", "app", 0, false, RepoVisibility::Private}, "t");
  ASSERT_FALSE(taken);
  EXPECT_TRUE(is_already_exists_error(taken.error())) << taken.error();
  const auto requests = forge.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(Json::parse(requests[0].body), (Json{{"name", "app"}, {"private", false}}));
  EXPECT_EQ(Json::parse(requests[1].body), (Json{{"name", "app"}, {"private", true}}));

  const struct {
    const char* message;
    bool taken;
  } texts[] = {{"HTTP 400: {\"message\":{\"name\":[\"has already been taken\"]}}", true},
               {"Name ALREADY EXISTS", true},
               {"项目名称已被使用", true},
               {"仓库已存在", true},
               {"无权限或触发限流（403）—— 检查 token 的 read_api/repo 权限；", false}};
  for (const auto& t : texts) EXPECT_EQ(is_already_exists_error(t.message), t.taken) << t.message;
}

TEST(RepoCreation, AGitLabAnswerWithoutCloneAddress) {
  if (!testing::loopback_certificate()) GTEST_SKIP() << "the openssl tool could not make a certificate";
  LoopbackForge forge(ForgeKind::GitLab);
  forge.answer("/projects", R"({"id": 1, "web_url": "https://gl.test/grp/app"})", 201);
  const auto created =
      create_repo(ForgeKind::GitLab, "https://" + forge.host() + "/", {"grp", "app", 12, true, RepoVisibility::Internal}, "t",
                  forge.options());
  EXPECT_EQ(created.error(),
            "平台没有返回 clone 地址 —— 仓库**可能已经建好了**（去 " + forge.host() +
                " 上确认一下）；确认后在「🌐 远端」里手动填它的地址，或到 GitLab 网页上复制");
  ASSERT_EQ(forge.requests().size(), 1u);
  EXPECT_EQ(Json::parse(forge.requests()[0].body),
            (Json{{"name", "app"}, {"path", "app"}, {"visibility", "internal"}, {"namespace_id", 12}}));
}

// A created repository becomes the project's working origin: the clone address the forge gave,
// served by git's own daemon on loopback.
TEST(RepoCreation, TheCreatedRepositoryBecomesAWorkingOrigin) {
  if (!std::filesystem::exists("/usr/lib/git-core/git-daemon")) GTEST_SKIP() << "no git daemon installed";
  zelt::testing::ScopedTempDir folder;
  const auto served = folder / "served";
  std::filesystem::create_directories(served / "me");
  ASSERT_EQ(std::system(("git init -q --bare '" + (served / "me" / "app.git").string() + "'").c_str()), 0);
  ASSERT_EQ(std::system(("git init -q '" + (folder / "project").string() + "'").c_str()), 0);
  const std::uint16_t port = http::testing::free_loopback_port();
  base::ProcessCommand command = base::hidden_command("git");
  command.arguments = {"daemon", "--export-all", "--reuseaddr", "--listen=127.0.0.1", "--port=" + std::to_string(port),
                       "--base-path=" + served.string(), served.string()};
  command.stdout_mode = base::Stdio::null();
  command.stderr_mode = base::Stdio::null();
  auto daemon = base::Process::start(command);
  ASSERT_TRUE(daemon) << daemon.error().message;
  bool listening = false;
  for (int i = 0; i < 400 && !listening; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    listening = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(listening) << "git daemon did not start";

  LoopbackForge forge(ForgeKind::GitHub, ForgeRoad::PublicGitHub);
  const std::string clone = "git://127.0.0.1:" + std::to_string(port) + "/me/app.git";
  forge.answer("/user/repos", Json{{"clone_url", clone}, {"html_url", "https://github.test/me/app"}}.dump(), 201);
  const auto created = create_repo(ForgeKind::GitHub, forge.host(), {"me", "app", 0, false, RepoVisibility::Private}, "t");
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(set_remote_url(folder / "project", "origin", created->clone_url), RemoteChange::Added);
  const auto listed = run_git_command(folder / "project", {"ls-remote", "origin"});
  EXPECT_TRUE(std::holds_alternative<git_run::Succeeded>(listed))
      << std::visit([](const auto& outcome) { return outcome.text; }, listed);
  (void)daemon->kill();
  (void)daemon->wait();
}

}  // namespace
}  // namespace zelt::git
