#include "ai/repo_map/repo_map_build.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::repo_map {
namespace {

namespace fs = std::filesystem;
using zelt::testing::write_file;

// A git runner that finds no git: the real runner, asked for a program that is not there.
RepoMapEnvironment repo_map_build_without_git() {
  RepoMapEnvironment environment;
  environment.run_git = [](base::ProcessCommand command, std::chrono::nanoseconds timeout, std::string_view label) {
    command.program = "zelt-no-such-git-program";
    return shell::run_shell_command_fn(std::move(command), timeout, label);
  };
  return environment;
}

// A git runner that answers `log` with `log_output` and `rev-parse` with nothing.
RepoMapEnvironment repo_map_build_scripted_git(std::string log_output) {
  RepoMapEnvironment environment;
  environment.run_git = [log_output](base::ProcessCommand command, std::chrono::nanoseconds,
                                     std::string_view) -> shell::ShellOutcome {
    if (command.arguments.at(0) == "log") return fmt::format("exit=0\nstdout:\n{}\nstderr:\n", log_output);
    return std::string("exit=128\nstdout:\n\nstderr:\nfatal: not a git repository\n");
  };
  return environment;
}

void repo_map_build_set_age(const fs::path& file, int seconds_ago) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago));
}

TEST(RepoMapBuild, SourceExtensionsAreCaseSensitive) {
  const struct {
    const char* extension;
    bool source;
  } cases[] = {{"rs", true}, {"md", true}, {"yaml", true}, {"scala", true}, {"ps1", true},
               {"RS", false}, {"txt", false}, {"", false}, {"jsonl", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.extension);
    EXPECT_EQ(is_source_file_extension(c.extension), c.source);
  }
}

TEST(RepoMapBuild, WalkSkipsDotNamesBuildFoldersAndLinks) {
  zelt::testing::ScopedTempDir dir;
  const auto root = dir.path();
  for (const char* file : {"src/a.rs", "src/deep/b.py", "README.md", "config.yaml", "Main.RS", "notes.txt",
                           ".hidden/x.rs", ".env.json", "node_modules/y.js", "target/z.rs", "dist/w.js",
                           "build/v.c", "venv/u.py", "__pycache__/t.py", "lib/c.go"})
    write_file(root / file, "x\n");
  zelt::testing::ScopedTempDir outside;
  write_file(outside / "outside.rs", "fn out() {}\n");
  fs::create_directory_symlink(outside.path(), root / "linked");
  fs::create_symlink(outside / "outside.rs", root / "alias.rs");
  fs::create_directory_symlink(root, root / "src" / "loop");

  SourceWalk walk;
  walk_source_files(root, root, std::chrono::steady_clock::now() + kWalkDeadline, walk);
  std::vector<std::string> files;
  for (const auto& file : walk.files) files.push_back(file.lexically_relative(root).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"README.md", "config.yaml", "lib/c.go", "src/a.rs", "src/deep/b.py"}));
  EXPECT_EQ(walk.counts, (std::map<std::string, std::uint64_t>{
                             {"README.md", 1}, {"config.yaml", 1}, {"lib", 1}, {"src", 2}}));
}

TEST(RepoMapBuild, WalkStopsAtItsDeadline) {
  zelt::testing::ScopedTempDir dir;
  write_file(dir / "a.rs", "x\n");
  SourceWalk walk;
  walk_source_files(dir.path(), dir.path(), std::chrono::steady_clock::now() - std::chrono::seconds(1), walk);
  EXPECT_TRUE(walk.files.empty());
}

TEST(RepoMapBuild, SymbolsByDeclarationPatterns) {
  const struct {
    const char* extension;
    const char* text;
    std::vector<std::string> symbols;
  } cases[] = {
      {"rs", "pub(crate) fn load(path: &str) {\n", {"fn load"}},
      {"rs", "    fn indented() {}\n\tfn tabbed() {}\nimpl Foo {\n", {}},
      {"rs", "pub struct Map;\nenum Kind {\nmacro_rules! say {\npub trait Show {\n",
       {"struct Map", "enum Kind", "macro say", "trait Show"}},
      {"rs", "fn ::a::b:: ()\nfn 名字() {}\nfn (x)\n", {"fn a::b", "fn 名字"}},
      {"py", "class Foo(Base):\nasync def run():\ndef helper(x):\n", {"class Foo", "def run", "def helper"}},
      {"ts", "export default function main() {}\nexport type Id = string;\ninterface Shape {}\n",
       {"fn main", "type Id", "interface Shape"}},
      {"go", "func (r *R) Read() {}\nfunc Open() {}\ntype Reader interface{}\n", {"fn Open", "type Reader"}},
      {"java", "public class App {\nenum Mode {}\n", {"class App", "enum Mode"}},
      {"hpp", "struct Point {\nclass Shape;\ntemplate <class T>\n", {"struct Point", "class Shape"}},
      {"rs", "fn a() {}\nfn a() {}\nfn b() {}\n", {"fn a", "fn b"}},
      {"rs", "fn a(){}\nfn b(){}\nfn c(){}\nfn d(){}\nfn e(){}\nfn f(){}\n", {"fn a", "fn b", "fn c", "fn d", "fn e"}},
      {"md", "fn a() {}\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(file_symbols(c.extension, c.text), c.symbols);
  }
}

TEST(RepoMapBuild, WithoutGitTheHotListFollowsModificationTimes) {
  zelt::testing::ScopedTempDir dir;
  const auto root = dir.path();
  write_file(root / "src/old.rs", "pub fn old() {}\n");
  write_file(root / "src/new.rs", "pub fn fresh() {}\nstruct Cache;\n");
  write_file(root / "README.md", "# project\n");
  write_file(root / "Cargo.toml", "[package]\n");
  repo_map_build_set_age(root / "src/old.rs", 300);
  repo_map_build_set_age(root / "src/new.rs", 10);
  repo_map_build_set_age(root / "README.md", 100);
  repo_map_build_set_age(root / "Cargo.toml", 200);

  const auto map = build_repo_map(root, repo_map_build_without_git());
  EXPECT_EQ(map.file_count, 4u);
  EXPECT_EQ(map.head, std::nullopt);
  EXPECT_EQ(map.rendered,
            "## 仓库地图（可能过期；改动前先 read_file 确认）\n"
            "文件数: 4\n"
            "目录: src/ (2) · Cargo.toml/ (1) · README.md/ (1)\n"
            "最近改动: src/new.rs, README.md, Cargo.toml, src/old.rs\n"
            "关键文件符号:\n"
            "  src/new.rs: fn fresh · struct Cache\n"
            "  src/old.rs: fn old\n");
}

TEST(RepoMapBuild, GitPathsRankByChangesAndStayUnderTheRoot) {
  zelt::testing::ScopedTempDir dir;
  const auto root = dir.path();
  write_file(root / "src/a.rs", "fn a() {}\n");
  write_file(root / "src/b.rs", "fn b() {}\n");
  const auto map = build_repo_map(
      root, repo_map_build_scripted_git("src/b.rs\r\n\nsrc/a.rs\n  src/b.rs  \n../outside.rs\nsrc/gone.rs\n"
                                        "/etc/passwd.sh\nnotes.txt\nsrc/a.rs\nsrc/b.rs\n"));
  EXPECT_NE(map.rendered.find("最近改动: src/b.rs, src/a.rs, src/gone.rs\n"), std::string::npos) << map.rendered;
  EXPECT_EQ(map.rendered.find("outside"), std::string::npos);
  EXPECT_EQ(map.head, std::nullopt);
}

TEST(RepoMapBuild, LargeFilesGiveNoBlockAndTheBudgetCutsTheText) {
  zelt::testing::ScopedTempDir dir;
  const auto root = dir.path();
  std::string large = "fn large() {}\n";
  large.resize(200001, '\n');
  write_file(root / "large.rs", large);
  std::string fitting = "fn fits() {}\n";
  fitting.resize(200000, '\n');
  write_file(root / "fits.rs", fitting);
  auto map = build_repo_map(root, repo_map_build_without_git());
  EXPECT_EQ(map.rendered.find("fn large"), std::string::npos);
  EXPECT_NE(map.rendered.find("  fits.rs: fn fits\n"), std::string::npos);

  for (int i = 0; i < 20; ++i) {
    std::string text;
    for (int k = 0; k < 5; ++k) text += fmt::format("fn {}_{}_{}() {{}}\n", std::string(120, 'n'), i, k);
    write_file(root / fmt::format("f{:02}.rs", i), text);
  }
  map = build_repo_map(root, repo_map_build_without_git());
  ASSERT_TRUE(map.rendered.ends_with("\n…（地图已按预算截断）\n")) << map.rendered;
  const auto blocks = std::count(map.rendered.begin(), map.rendered.end(), '\n');
  EXPECT_GT(blocks, 5);
  EXPECT_LT(blocks, 20);
}

TEST(RepoMapBuild, HeadAndHotListFromARealRepository) {
  zelt::testing::ScopedTempDir dir;
  const auto root = dir.path();
  write_file(root / "src/main.rs", "fn main() {}\n");
  write_file(root / "lib.py", "def f():\n");
  const auto git = fmt::format(
      "cd '{}' && git init -q && git -c user.name=t -c user.email=t@t add -A && "
      "git -c user.name=t -c user.email=t@t commit -qm one && echo 'def g():' >> lib.py && "
      "git -c user.name=t -c user.email=t@t commit -qam two && git rev-parse HEAD > .git/zelt-head",
      root.string());
  ASSERT_EQ(std::system(git.c_str()), 0);
  const auto head = zelt::testing::read_file(root / ".git" / "zelt-head");
  const auto map = build_repo_map(root);
  EXPECT_EQ(map.head, head.substr(0, head.find('\n')));
  EXPECT_EQ(map.head->size(), 40u);
  EXPECT_NE(map.rendered.find("最近改动: lib.py, src/main.rs\n"), std::string::npos) << map.rendered;
  EXPECT_NE(map.rendered.find("  lib.py: def f · def g\n"), std::string::npos) << map.rendered;
  EXPECT_NE(map.rendered.find("  src/main.rs: fn main\n"), std::string::npos) << map.rendered;
}

}  // namespace
}  // namespace zelt::repo_map
