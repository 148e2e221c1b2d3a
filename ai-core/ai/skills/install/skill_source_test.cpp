// Reading install sources: repository addresses and short forms, archives from a scripted
// loopback server standing for GitHub (ZELT_GITHUB_WEB_HOST) and for any other host, the unpacking
// rules, and local folders. The system's temporary folder is the test's own, so the staging
// folders left behind can be counted.
#include "ai/skills/install/skill_source.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/zip_bytes.hpp"

namespace zelt::skills {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;

std::string skill_md(const std::string& name, const std::string& body = "Plain.\n") {
  return "---\nname: " + name + "\ndescription: d\n---\n" + body;
}

ScriptedResponse zip_reply(const std::vector<std::pair<std::string, std::string>>& entries) {
  return ScriptedResponse::text(200, zelt::testing::zip_archive_bytes(entries), "application/zip");
}

class SkillSourceTest : public ::testing::Test {
 protected:
  SkillSourceAccess access() const { return SkillSourceAccess{.allowlist = {"127.0.0.1"}}; }
  std::vector<std::string> staging_left() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp_.path()))
      if (e.path().filename().string().starts_with("zelt-skill-stage-")) out.push_back(e.path().filename().string());
    return out;
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }

  ScriptedHttpServer server_;
  zelt::testing::ScopedTempDir tmp_;
  zelt::testing::ScopedEnv tmpdir_{"TMPDIR", tmp_.path().string()};
  zelt::testing::ScopedEnv github_{"ZELT_GITHUB_WEB_HOST", server_.url()};
  zelt::testing::ScopedTempDir work_;
};

TEST_F(SkillSourceTest, RepositoryAddressesAndArchiveAddresses) {
  const std::string host = server_.url();
  const struct {
    std::string url;
    std::optional<GithubRepo> repo;
  } cases[] = {
      {host + "/acme/tools", GithubRepo{"acme", "tools", std::nullopt}},
      {host + "/acme/tools.git/", GithubRepo{"acme", "tools", std::nullopt}},
      {host + "/acme/tools/tree/dev/skills", GithubRepo{"acme", "tools", "dev"}},
      {host + "/acme/tools/blob/v2/README.md", GithubRepo{"acme", "tools", "v2"}},
      {host + "/acme", std::nullopt},
      {host + "/acme/.git", std::nullopt},
      {"https://elsewhere.example/acme/tools", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(parse_github_repo_url(c.url), c.repo);
  }
  const GithubRepo repo{"acme", "tools", std::nullopt};
  EXPECT_EQ(github_archive_url(repo, "v1.2"), host + "/acme/tools/archive/refs/tags/v1.2.zip");
  EXPECT_EQ(github_archive_url(repo, "1.2.3"), host + "/acme/tools/archive/refs/tags/1.2.3.zip");
  EXPECT_EQ(github_archive_url(repo, "main"), host + "/acme/tools/archive/refs/heads/main.zip");
  EXPECT_EQ(github_archive_url(repo, "vendor"), host + "/acme/tools/archive/refs/heads/vendor.zip");
  // The public service by default.
  const zelt::testing::ScopedEnv unset("ZELT_GITHUB_WEB_HOST", std::nullopt);
  EXPECT_EQ(github_archive_url(repo, "main"), "https://github.com/acme/tools/archive/refs/heads/main.zip");
  EXPECT_EQ(parse_github_repo_url("https://github.com/acme/tools"), repo);
}

TEST_F(SkillSourceTest, TheShortFormTriesMainThenMasterAndReportsTheSecondError) {
  server_.push(ScriptedResponse::text(404, "no"));
  server_.push(ScriptedResponse::text(500, "down"));
  const auto failed = resolve_skill_source("github:acme/tools", access());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "HTTP 500 Internal Server Error");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/acme/tools/archive/refs/heads/main.zip",
                                                 "/acme/tools/archive/refs/heads/master.zip"}));

  server_.push(ScriptedResponse::text(404, "no"));
  server_.push(zip_reply({{"tools-master/", ""}, {"tools-master/skills/", ""},
                          {"tools-master/skills/notes/SKILL.md", skill_md("notes")}}));
  const auto found = resolve_skill_source("github:acme/tools", access());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->audit.skill_id, "notes");
  ASSERT_TRUE(found->staging_dir);
  EXPECT_TRUE(fs::path(found->staging_dir->filename()).string().starts_with("zelt-skill-stage-"));
  EXPECT_EQ(found->skill_dir, *found->staging_dir / "extract" / "tools-master" / "skills" / "notes");
}

TEST_F(SkillSourceTest, RefsPickTagsOrBranchesAndMalformedShortFormsAreRefused) {
  const std::string host = server_.url();
  const struct {
    std::string source;
    std::string target;
  } cases[] = {
      {"github:acme/tools@v1.2", "/acme/tools/archive/refs/tags/v1.2.zip"},
      {"github: acme/tools @ 1.2.3", "/acme/tools/archive/refs/tags/1.2.3.zip"},
      {"github:acme/tools@feature-x", "/acme/tools/archive/refs/heads/feature-x.zip"},
      {host + "/acme/tools.git/", "/acme/tools/archive/refs/heads/main.zip"},
      {host + "/acme/tools/tree/release", "/acme/tools/archive/refs/heads/release.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    server_.push(zip_reply({{"top/SKILL.md", skill_md("top")}}));
    const auto resolved = resolve_skill_source(c.source, access());
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(server_.requests().back().target, c.target);
  }
  for (const char* source : {"github:acme", "github:acme/tools/extra", "github:/tools", "github:acme/"}) {
    SCOPED_TRACE(source);
    const auto refused = resolve_skill_source(source, access());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "github 格式应为 owner/repo");
  }
  EXPECT_EQ(server_.requests().size(), std::size(cases));
}

TEST_F(SkillSourceTest, AnAnswerThatIsNoZipLeavesNoStagingFolder) {
  const std::string other = "http://127.0.0.1:" + std::to_string(server_.port());
  // Not on the GitHub host setting: a plain archive address.
  const zelt::testing::ScopedEnv github("ZELT_GITHUB_WEB_HOST", "https://forge.invalid");
  server_.push(ScriptedResponse::text(200, "<html>sign in</html>", "text/html"));
  const auto refused = resolve_skill_source(other + "/skill.zip", access());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "远程内容不是 zip 技能包（需含 SKILL.md 的目录压缩包）");
  server_.push(zip_reply({{"readme.txt", "no skill here"}}));
  const auto empty = resolve_skill_source(other + "/empty.zip", access());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(), "zip 内未找到含 SKILL.md 的技能目录");
  EXPECT_EQ(staging_left(), std::vector<std::string>{});
  // An internal address the allow-list does not name is never fetched.
  const std::size_t asked = server_.requests().size();
  EXPECT_FALSE(resolve_skill_source(other + "/skill.zip", SkillSourceAccess{}));
  EXPECT_EQ(server_.requests().size(), asked);
}

TEST_F(SkillSourceTest, UnpackingWritesOnlyPlainRelativeNamesAndFindsTheFirstSkillDepthFirst) {
  const std::string bytes = zelt::testing::zip_archive_bytes({
      {"b/deep/er/second/SKILL.md", skill_md("second")},
      {"a/x/first/SKILL.md", skill_md("first")},
      {"a/x/first/../../../escaped.txt", "no"},
      {"/abs.txt", "no"},
      {"\\back.txt", "no"},
      {"C:/drive.txt", "no"},
      {"a/x/first/notes.txt", "kept"},
  });
  auto resolved = extract_skill_zip(bytes, access());
  ASSERT_TRUE(resolved) << resolved.error();
  EXPECT_EQ(resolved->audit.skill_id, "first");
  const fs::path staging = *resolved->staging_dir;
  std::vector<std::string> written;
  for (const auto& e : fs::recursive_directory_iterator(staging))
    if (e.is_regular_file()) written.push_back(e.path().lexically_relative(staging / "extract").string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"a/x/first/SKILL.md", "a/x/first/notes.txt",
                                               "b/deep/er/second/SKILL.md"}));
  EXPECT_FALSE(fs::exists(tmp_.path() / "escaped.txt"));
  EXPECT_FALSE(fs::exists("/abs.txt"));
  // Dropping the record removes its staging folder.
  { const ResolvedSkillSource dropped = std::move(*resolved); }
  EXPECT_FALSE(fs::exists(staging));
}

TEST_F(SkillSourceTest, UnpackedFilesAreBounded) {
  SkillSourceAccess small = access();
  small.max_unpacked_bytes = 1024 * 1024;
  const std::string bytes = zelt::testing::zip_archive_bytes(
      {{"s/SKILL.md", skill_md("s")}, {"s/a.bin", std::string(700 * 1024, 'a')}, {"s/b.bin", std::string(700 * 1024, 'b')}});
  const auto refused = extract_skill_zip(bytes, small);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "zip: 解包内容超过 1 MiB 上限");
  EXPECT_EQ(staging_left(), std::vector<std::string>{});
}

TEST_F(SkillSourceTest, LocalSourcesAreTheFolderOrTheFolderOfItsFile) {
  const fs::path dir = work_.path() / "local-skill";
  zelt::testing::write_file(dir / "SKILL.md", skill_md("local-skill"));
  for (const std::string& source : {dir.string(), dir.string() + "/", (dir / "SKILL.md").string()}) {
    SCOPED_TRACE(source);
    const auto resolved = resolve_skill_source("  " + source + "\n", access());
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->skill_dir, dir);
    EXPECT_FALSE(resolved->staging_dir);
    EXPECT_EQ(resolved->audit.skill_id, "local-skill");
  }
  const auto missing = resolve_skill_source(work_.path().string(), access());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "未找到 SKILL.md：" + work_.path().string());
  const auto usage = resolve_skill_source(" \t", access());
  ASSERT_FALSE(usage);
  EXPECT_NE(usage.error().find("github:owner/repo[@ref]"), std::string::npos) << usage.error();
  EXPECT_NE(usage.error().find(server_.url() + "/owner/repo"), std::string::npos) << usage.error();
}

}  // namespace
}  // namespace zelt::skills
