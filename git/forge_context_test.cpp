// The context of a forge action from a real repository's remote, a settings file of the test's
// own and secrets in a private keyring.
#include "git/forge_context.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "base/testing/scoped_temp_dir.hpp"
#include "git/forge/testing/forge_keyring.hpp"

namespace zelt::git {
namespace {

TEST(CredentialChoice, BindingsByExactKeyThenTheActiveCredential) {
  GitUiState state;
  state.active_cred = "active";
  state.bindings = {{"host.example/Team/app", "upper"}, {"host.example/team/app", ""},
                    {"host.example/team/app", "second"}, {"host.example/team/lib", "lib-cred"}};
  const ForgeRepo app{"host.example", "team", "app"};
  const ForgeRepo lib{"host.example", "team", "lib"};
  EXPECT_EQ(choose_cred_id(state, app), "active") << "a case-different key and a first empty id";
  EXPECT_EQ(choose_cred_id(state, lib), "lib-cred");
  EXPECT_EQ(choose_cred_id(state, std::nullopt), "active");
  state.active_cred = "";
  EXPECT_EQ(choose_cred_id(state, ForgeRepo{"x", "y", "z"}), "");
}

class ForgeContexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const auto& [entry, secret] : std::vector<std::pair<std::string, std::string>>{
             {"git.cred.work.token", "work-tok"}, {"git.cred.active.token", "active-tok"},
             {"git.github.token", "legacy-tok"}})
      (void)testing::put_forge_secret(entry, secret);
  }
  void SetUp() override {
    store = testing::forge_keyring();
    if (store == nullptr) GTEST_SKIP() << "no private keyring could be started";
    std::filesystem::create_directories(project());
    ASSERT_EQ(git("init -q"), 0);
  }
  int git(const std::string& args) const {
    return std::system(("git -C '" + (folder / "project").string() + "' " + args + " >/dev/null 2>&1").c_str());
  }
  void settings(std::string_view json) const { std::ofstream(folder / "git.json") << json; }
  std::filesystem::path project() const { return folder / "project"; }

  zelt::testing::ScopedTempDir folder;
  platform::CredentialStore* store = nullptr;
};

TEST_F(ForgeContexts, AnExistingRepositoryTakesItsBindingsCredential) {
  EXPECT_EQ(forge_repo_context_at(project(), folder / "git.json", *store).error(),
            "这个项目没有可识别的远端（origin 或第一个远端）—— 先在 Git 面板里确认远端");
  ASSERT_EQ(git("remote add origin git@GL.example:team/app.git"), 0);
  settings(R"({"active_cred": "active", "bindings": [{"repo": "gl.example/team/app", "cred_id": "work"}]})");
  auto context = forge_repo_context_at(project(), folder / "git.json", *store);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->remote, (ForgeRepo{"gl.example", "team", "app"}));
  EXPECT_EQ(context->token.reveal(), "work-tok");
  EXPECT_EQ(context->kind, ForgeKind::GitLab);

  ASSERT_EQ(git("remote set-url origin https://github.example/Team/App"), 0);
  settings(R"({"active_cred": "active", "bindings": [{"repo": "github.example/team/app", "cred_id": "work"}]})");
  context = forge_repo_context_at(project(), folder / "git.json", *store);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->token.reveal(), "active-tok");
  EXPECT_EQ(context->kind, ForgeKind::GitHub);

  settings(R"({"active_cred": ""})");
  EXPECT_EQ(forge_repo_context_at(project(), folder / "git.json", *store)->token.reveal(), "legacy-tok");
  settings(R"({"active_cred": "nobody"})");
  EXPECT_EQ(forge_repo_context_at(project(), folder / "git.json", *store).error(), kNoTokenMessage);
}

TEST_F(ForgeContexts, CreationFallsBackThroughTheCredentialHosts) {
  const struct {
    const char* settings;
    std::expected<std::string, std::string> api_host;
  } cases[] = {
      {R"({"active_cred": "work", "credentials": [
          {"id": "work", "label": "a", "host": "  ", "username": "u"},
          {"id": "work", "label": "b", "host": "gl.example:8443", "username": "u"}]})",
       "gl.example:8443"},
      {R"({"active_cred": "work", "github": {"host": "gh.example"},
          "credentials": [{"id": "other", "label": "a", "host": "x.example", "username": "u"}]})",
       "gh.example"},
      // No API host and no token: only the host's message.
      {R"({"active_cred": "nobody"})",
       std::unexpected(std::string("这个项目没有可识别的远端，凭据里也没填 host —— 先在 Git 面板的「⚙ 设置」里配一份凭据（**host 填 API 地址**，自建实例要带端口）"))},
      {R"({"active_cred": "nobody", "github": {"host": "gh.example"}})", std::unexpected(std::string(kNoTokenMessage))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    settings(c.settings);
    const auto context = forge_create_context_at(project(), folder / "git.json", *store);
    if (!c.api_host) {
      EXPECT_EQ(context.error(), c.api_host.error());
      continue;
    }
    ASSERT_TRUE(context) << context.error();
    EXPECT_EQ(context->api_host, *c.api_host);
    EXPECT_EQ(context->owner, std::nullopt);
    EXPECT_EQ(context->token.reveal(), "work-tok");
  }

  ASSERT_EQ(git("remote add origin https://code.example:8443/team/app.git"), 0);
  settings(R"({"active_cred": "work"})");
  const auto context = forge_create_context_at(project(), folder / "git.json", *store);
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->api_host, "code.example:8443");
  EXPECT_EQ(context->owner, "team");
  EXPECT_EQ(context->kind, ForgeKind::GitLab);
}

}  // namespace
}  // namespace zelt::git
