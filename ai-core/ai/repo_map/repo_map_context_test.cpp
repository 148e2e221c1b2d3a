#include "ai/repo_map/repo_map_context.hpp"

#include <atomic>
#include <future>
#include <iterator>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/evaluation/repo_map_cache.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::repo_map {
namespace {

namespace fs = std::filesystem;
using zelt::testing::read_file;
using zelt::testing::write_file;

constexpr std::uint64_t kRepoMapContextBuilt = 1'800'000'000;

// A project with `files` source files, a `.git` folder whose HEAD and index are older than the
// cache, and a clock standing at `age` seconds after kRepoMapContextBuilt.
struct RepoMapContextProject {
  zelt::testing::ScopedTempDir dir;
  RepoMapEnvironment environment;

  explicit RepoMapContextProject(int files, std::uint64_t age = 0) {
    for (int i = 0; i < files; ++i) write_file(dir / fmt::format("src/f{}.rs", i), fmt::format("fn f{}() {{}}\n", i));
    write_file(dir / ".git/HEAD", "ref: refs/heads/main\n");
    write_file(dir / ".git/index", "");
    set_git_time(kRepoMapContextBuilt - 100);
    set_clock(kRepoMapContextBuilt + age);
    environment.run_git = [](base::ProcessCommand, std::chrono::nanoseconds, std::string_view) {
      return shell::ShellOutcome(std::unexpected(std::string("命令启动失败: no git")));
    };
  }
  void set_clock(std::uint64_t unix_seconds) {
    environment.now = [unix_seconds] {
      return std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds));
    };
  }
  void set_git_time(std::uint64_t unix_seconds) {
    const auto time = std::chrono::file_clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::seconds(unix_seconds)));
    fs::last_write_time(dir / ".git/HEAD", time);
    fs::last_write_time(dir / ".git/index", time);
  }
  void write_cache(std::uint32_t version, std::uint64_t file_count, std::string rendered) {
    write_file(repo_map_cache_path(dir.path()),
               evaluation::repo_map_cache_text({.version = version, .head = std::nullopt,
                                                .generated_at_unix = kRepoMapContextBuilt,
                                                .file_count = file_count, .rendered = std::move(rendered)}));
  }
  // The cache as the file holds it once every refresh has ended.
  evaluation::RepoMapCache cache_after_refreshes() {
    EXPECT_TRUE(wait_for_repo_map_refreshes(std::chrono::seconds(30)));
    auto cache = evaluation::repo_map_cache_from_json(read_file(repo_map_cache_path(dir.path())));
    EXPECT_TRUE(cache.has_value());
    return cache.value_or(evaluation::RepoMapCache{});
  }
};

TEST(RepoMapContext, AgesDecideWhatIsServedAndWhatIsRefreshed) {
  const struct {
    std::uint64_t age;
    bool served;
    bool refreshed;
  } cases[] = {{0, true, false}, {599, true, false}, {600, true, true}, {86399, true, true}, {86400, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    RepoMapContextProject project(3, c.age);
    project.write_cache(1, 60, "MAP");
    const auto served = repo_map_context(project.dir.path(), project.environment);
    EXPECT_EQ(served, c.served ? std::optional<std::string>("MAP") : std::nullopt);
    const auto cache = project.cache_after_refreshes();
    EXPECT_EQ(cache.generated_at_unix, c.refreshed ? kRepoMapContextBuilt + c.age : kRepoMapContextBuilt);
    if (c.refreshed) {
      EXPECT_EQ(cache.file_count, 3u);
    }
  }
}

TEST(RepoMapContext, ACommitAfterTheBuildRefreshesWhileTheOldTextServes) {
  for (const char* name : {"HEAD", "index"}) {
    SCOPED_TRACE(name);
    RepoMapContextProject project(2, 30);
    project.write_cache(1, 60, "OLD");
    const auto later = std::chrono::file_clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::seconds(kRepoMapContextBuilt + 5)));
    fs::last_write_time(project.dir / ".git" / name, later);
    EXPECT_EQ(repo_map_context(project.dir.path(), project.environment), "OLD");
    EXPECT_EQ(project.cache_after_refreshes().generated_at_unix, kRepoMapContextBuilt + 30);
  }
}

TEST(RepoMapContext, UnusableCachesServeNothingAndAreRewritten) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"version 2", nullptr}, {"not JSON", "{"}, {"missing field", R"({"version":1,"head":null})"},
               {"absent", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepoMapContextProject project(4);
    if (c.text == nullptr) project.write_cache(2, 60, "MAP");
    else if (*c.text != '\0') write_file(repo_map_cache_path(project.dir.path()), c.text);
    EXPECT_EQ(repo_map_context(project.dir.path(), project.environment), std::nullopt);
    const auto cache = project.cache_after_refreshes();
    EXPECT_EQ(cache.version, 1u);
    EXPECT_EQ(cache.file_count, 4u);
    EXPECT_EQ(cache.head, std::nullopt);
  }
}

TEST(RepoMapContext, SmallProjectsAndBlankTextsAreNotServed) {
  const struct {
    int files;
    bool served;
  } cases[] = {{49, false}, {50, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files);
    RepoMapContextProject project(c.files);
    ASSERT_TRUE(refresh_repo_map_cache(project.dir.path(), project.environment).has_value());
    const auto served = repo_map_context(project.dir.path(), project.environment);
    EXPECT_EQ(served.has_value(), c.served);
    if (served) {
      EXPECT_TRUE(served->starts_with(kMapHeading));
    }
    EXPECT_TRUE(wait_for_repo_map_refreshes(std::chrono::seconds(30)));
  }
  RepoMapContextProject blank(1);
  blank.write_cache(1, 80, " \n ");
  EXPECT_EQ(repo_map_context(blank.dir.path(), blank.environment), std::nullopt);
  EXPECT_EQ(blank.cache_after_refreshes().generated_at_unix, kRepoMapContextBuilt);
}

TEST(RepoMapContext, TheRefreshWritesTheBuiltMap) {
  RepoMapContextProject project(1);
  const auto map = refresh_repo_map_cache(project.dir.path(), project.environment);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(evaluation::repo_map_cache_from_json(read_file(repo_map_cache_path(project.dir.path()))).value(),
            (evaluation::RepoMapCache{.version = 1, .head = std::nullopt, .generated_at_unix = kRepoMapContextBuilt,
                                      .file_count = 1, .rendered = map->rendered}));
  // The temporary file went by the rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(project.dir / ".zelt-agent"), fs::directory_iterator()), 1);
}

TEST(RepoMapContext, OneRefreshPerRootAtATime) {
  RepoMapContextProject project(2);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> git_runs = 0;
  project.environment.run_git = [released, &git_runs](base::ProcessCommand, std::chrono::nanoseconds,
                                                      std::string_view) -> shell::ShellOutcome {
    ++git_runs;
    released.wait();
    return std::unexpected(std::string("no git"));
  };
  EXPECT_TRUE(schedule_repo_map_refresh(project.dir.path(), project.environment));
  // Two turns that find the cache missing while the first refresh still runs.
  EXPECT_EQ(repo_map_context(project.dir.path(), project.environment), std::nullopt);
  EXPECT_EQ(repo_map_context(project.dir.path(), project.environment), std::nullopt);
  EXPECT_FALSE(schedule_repo_map_refresh(project.dir.path(), project.environment));
  release.set_value();
  EXPECT_TRUE(wait_for_repo_map_refreshes(std::chrono::seconds(30)));
  EXPECT_EQ(git_runs.load(), 2);  // one build: its log and its rev-parse
  EXPECT_TRUE(fs::exists(repo_map_cache_path(project.dir.path())));
}

TEST(RepoMapContext, AWriteThatFailsIsAnError) {
  RepoMapContextProject project(1);
  write_file(project.dir / ".zelt-agent/repo_map.json/keep", "");
  EXPECT_FALSE(refresh_repo_map_cache(project.dir.path(), project.environment).has_value());
  write_file(project.dir / "other/.zelt-agent", "a file where the folder belongs");
  EXPECT_FALSE(refresh_repo_map_cache(project.dir / "other", project.environment).has_value());
  EXPECT_TRUE(schedule_repo_map_refresh(project.dir / "other", project.environment));
  EXPECT_TRUE(wait_for_repo_map_refreshes(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace zelt::repo_map
