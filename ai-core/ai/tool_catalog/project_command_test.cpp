#include "ai/tool_catalog/project_command.hpp"

#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A project folder made of the given entries: a name ending in '/' is a folder, any other a file
// (its parent folders made as needed).
class ProjectFolder {
 public:
  explicit ProjectFolder(std::initializer_list<std::string_view> entries) {
    for (auto e : entries) add(e);
  }
  void add(std::string_view entry, std::string_view content = "") {
    const fs::path path = dir_ / std::string(entry);
    if (entry.ends_with('/')) {
      fs::create_directories(path);
      return;
    }
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }
  const fs::path& path() const { return dir_.path(); }

 private:
  zelt::testing::ScopedTempDir dir_;
};

struct Expected {
  std::string program;
  std::vector<std::string> args;
  std::string label;
};

void expect_command(const std::optional<ProjectCommand>& got, const Expected& want) {
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->program, want.program);
  EXPECT_THAT(got->args, ElementsAreArray(want.args));
  EXPECT_EQ(got->label, want.label);
}

TEST(ProjectTestCommand, FirstMatchingMarkerWins) {
  const struct {
    std::initializer_list<std::string_view> entries;
    Expected want;
  } cases[] = {
      {{"Cargo.toml", "package.json"}, {"cargo", {"test"}, "Rust (cargo test)"}},
      {{"go.mod", "package.json"}, {"go", {"test", "./..."}, "Go (go test ./...)"}},
      {{"package.json", "bun.lock", "yarn.lock"}, {"bun", {"test"}, "JS (bun test)"}},
      {{"package.json", "bun.lockb"}, {"bun", {"test"}, "JS (bun test)"}},
      {{"package.json", "pnpm-lock.yaml", "yarn.lock"}, {"pnpm", {"test"}, "JS (pnpm test)"}},
      {{"package.json", "yarn.lock"}, {"yarn", {"test"}, "JS (yarn test)"}},
      {{"package.json", "pom.xml"}, {"npm", {"test"}, "JS (npm test)"}},
      // Only a test folder, in a project of a language without a recognised manifest.
      {{"test/", "main.c"}, {"python3", {"-m", "pytest", "-q"}, "Python (pytest)"}},
      {{"conftest.py", "pom.xml"}, {"python3", {"-m", "pytest", "-q"}, "Python (pytest)"}},
      {{"Pipfile"}, {"python3", {"-m", "pytest", "-q"}, "Python (pytest)"}},
      {{"pom.xml", "build.gradle"}, {"mvn", {"-q", "test"}, "Java (mvn test)"}},
      {{"build.gradle.kts"}, {"gradle", {"test"}, "Gradle (gradle test)"}},
      {{"App.csproj", "Makefile"}, {"dotnet", {"test", "--nologo"}, ".NET (dotnet test)"}},
      {{"composer.json", "vendor/bin/phpunit"}, {"php", {"vendor/bin/phpunit"}, "PHP (phpunit)"}},
      {{"composer.json", "phpunit.xml.dist"}, {"php", {"vendor/bin/phpunit"}, "PHP (phpunit)"}},
      {{"composer.json"}, {"composer", {"test"}, "PHP (composer test)"}},
      {{"CMakeLists.txt", "build/", "Makefile"},
       {"ctest", {"--test-dir", "build", "--output-on-failure"}, "CMake (ctest)"}},
      // A file named build is no build folder.
      {{"CMakeLists.txt", "build", "Makefile"}, {"make", {"test"}, "Make (make test)"}},
      {{"CMakeLists.txt", "makefile"}, {"make", {"test"}, "Make (make test)"}},
      {{"justfile"}, {"just", {"test"}, "Just (just test)"}},
  };
  for (const auto& c : cases) {
    ProjectFolder project(c.entries);
    SCOPED_TRACE(c.want.label + " from " + std::to_string(c.entries.size()) + " entries, first " +
                 std::string(*c.entries.begin()));
    expect_command(detect_project_test_command(project.path()), c.want);
  }
}

TEST(ProjectTestCommand, GradleWrapperIsRunByItsPathUnderTheWrapperLabel) {
  ProjectFolder project({"build.gradle", "gradlew"});
  const std::string wrapper = (project.path() / "gradlew").string();
  expect_command(detect_project_test_command(project.path()), {wrapper, {"test"}, "Gradle (./gradlew test)"});
  expect_command(project_check_command(project.path()), {wrapper, {"compileJava"}, "Gradle (compileJava)"});
}

TEST(ProjectTestCommand, NothingForAFolderWithoutMarkers) {
  ProjectFolder project({"README.md", "src/main.c", "Justfile.bak"});
  EXPECT_FALSE(detect_project_test_command(project.path()).has_value());
  EXPECT_FALSE(detect_project_test_command(project.path() / "missing").has_value());
}

TEST(ProjectCheckCommand, ManifestsNeedSourcesAndFallThrough) {
  const struct {
    std::initializer_list<std::string_view> entries;
    std::optional<Expected> want;
  } cases[] = {
      {{"Cargo.toml", "src/main.rs"}, Expected{"cargo", {"check", "--message-format=short", "--quiet"}, "Rust (cargo check)"}},
      // Sources three folders down lie beyond the counted levels.
      {{"Cargo.toml", "a/b/c/x.rs"}, std::nullopt},
      {{"Cargo.toml", "a/b/x.rs"}, Expected{"cargo", {"check", "--message-format=short", "--quiet"}, "Rust (cargo check)"}},
      // Sources only in skipped folders do not count; the manifest falls through.
      {{"Cargo.toml", "target/gen.rs", "pom.xml"}, Expected{"mvn", {"-q", "-DskipTests", "compile"}, "Java (mvn compile)"}},
      {{"go.mod", "main.go"}, Expected{"go", {"build", "./..."}, "Go (go build ./...)"}},
      {{"package.json", "tsconfig.json"},
       Expected{"npx", {"--yes", "tsc", "--noEmit", "--pretty", "false"}, "TypeScript (tsc --noEmit)"}},
      {{"package.json", "node_modules/"},
       Expected{"npx", {"--yes", "tsc", "--noEmit", "--pretty", "false"}, "TypeScript (tsc --noEmit)"}},
      {{"package.json"}, std::nullopt},
      {{"setup.py", ".ruff.toml", "mypy.ini"}, Expected{"ruff", {"check", "."}, "Python (ruff check)"}},
      {{"requirements.txt", "mypy.ini"}, Expected{"mypy", {"."}, "Python (mypy)"}},
      {{"setup.cfg"}, Expected{"python3", {"-m", "compileall", "-q", "."}, "Python (compileall)"}},
      {{"build.gradle"}, Expected{"gradle", {"compileJava"}, "Gradle (compileJava)"}},
      {{"x.sln"}, Expected{"dotnet", {"build", "--nologo", "-v", "q"}, ".NET (dotnet build)"}},
      // A .NET project file below the project folder does not count.
      {{"src/x.csproj"}, std::nullopt},
      {{"a.py", "b.py", "c.rs"}, Expected{"python3", {"-m", "compileall", "-q", "."}, "Python (compileall · 按源码判定)"}},
      {{"a.py", "b.rs"}, Expected{"cargo", {"check", "--message-format=short", "--quiet"}, "Rust (cargo check · 按源码判定)"}},
      {{"a.py", "b.go"}, Expected{"go", {"build", "./..."}, "Go (go build ./... · 按源码判定)"}},
      // Extensions compare case-sensitively.
      {{"A.PY", "B.RS"}, std::nullopt},
  };
  for (const auto& c : cases) {
    ProjectFolder project(c.entries);
    SCOPED_TRACE(std::string(*c.entries.begin()) + " and " + std::to_string(c.entries.size() - 1) + " more");
    if (c.want)
      expect_command(project_check_command(project.path()), *c.want);
    else
      EXPECT_FALSE(project_check_command(project.path()).has_value());
  }
}

TEST(ProjectCheckCommand, PyprojectToolTablesChooseTheChecker) {
  ProjectFolder ruff({});
  ruff.add("pyproject.toml", "[project]\nname = \"x\"\n\n[tool.ruff.lint]\nselect = [\"E\"]\n");
  expect_command(project_check_command(ruff.path()), {"ruff", {"check", "."}, "Python (ruff check)"});
  EXPECT_TRUE(pyproject_mentions_tool(ruff.path(), "ruff"));
  EXPECT_FALSE(pyproject_mentions_tool(ruff.path(), "mypy"));

  ProjectFolder mypy({});
  mypy.add("pyproject.toml", "[tool.mypy]\nstrict = true\n# ruff is mentioned only in a comment\n");
  expect_command(project_check_command(mypy.path()), {"mypy", {"."}, "Python (mypy)"});

  EXPECT_FALSE(pyproject_mentions_tool(mypy.path() / "missing", "mypy"));
}

TEST(SourceCounting, LevelsSkippedFoldersAndTheDominantLanguage) {
  ProjectFolder project({"a.rs", "x/b.rs", "x/y/c.rs", "x/y/z/d.rs", "node_modules/e.rs", ".git/f.rs", "venv/g.rs",
                         "g.rsx", ".rs"});
  EXPECT_EQ(count_source_files(project.path(), "rs", 1), 3u);
  EXPECT_EQ(count_source_files(project.path(), "rs", 3), 1u);
  EXPECT_EQ(count_source_files(project.path(), "rs", 4), 0u);
  EXPECT_EQ(count_source_files(project.path() / "missing", "rs", 1), 0u);

  const struct {
    std::initializer_list<std::string_view> entries;
    std::optional<std::string_view> want;
  } cases[] = {
      {{"a.py", "b.rs"}, "rs"}, {{"a.py", "b.go"}, "go"}, {{"a.rs", "b.go"}, "go"},
      {{"a.py", "b.py", "c.rs"}, "py"}, {{"a.py", "b.rs", "c.rs", "d.go"}, "rs"}, {{"a.c"}, std::nullopt},
  };
  for (const auto& c : cases) {
    ProjectFolder folder(c.entries);
    SCOPED_TRACE(std::string(c.want.value_or("none")));
    EXPECT_EQ(dominant_source_language(folder.path()), c.want);
  }
}

TEST(ProjectMarkers, PythonAndDotnetProjects) {
  EXPECT_TRUE(is_python_project(ProjectFolder({"Pipfile"}).path()));
  EXPECT_FALSE(is_python_project(ProjectFolder({"pytest.ini", "conftest.py"}).path()));
  EXPECT_TRUE(has_dotnet_project(ProjectFolder({"Tool.fsproj"}).path()));
  EXPECT_FALSE(has_dotnet_project(ProjectFolder({"Tool.SLN", "sub/App.csproj"}).path()));
  EXPECT_FALSE(has_dotnet_project(fs::path("/nonexistent-zelt-folder")));
}

TEST(TestFilter, AppendedAsArgumentsInEachRunnersSyntax) {
  const struct {
    const char* program;
    std::initializer_list<std::string_view> args;
    std::vector<std::string> appended;
  } cases[] = {
      {"go", {"test", "./..."}, {"-run=login"}},
      {"npm", {"test"}, {"--", "login"}},
      {"bun", {"test"}, {"--", "login"}},
      {"pnpm", {"test"}, {"--", "login"}},
      {"yarn", {"test"}, {"--", "login"}},
      {"cargo", {"test"}, {"login"}},
      {"python3", {"-m", "pytest", "-q"}, {"-k", "login"}},
      {"python", {"-m", "pytest"}, {"-k", "login"}},
      {"python3", {"-m", "unittest"}, {}},
      {"mvn", {"-q", "test"}, {"-Dtest=login"}},
      {"dotnet", {"test", "--nologo"}, {"--filter", "login"}},
      {"gradle", {"test"}, {"--tests", "login"}},
      {"/work/app/gradlew", {"test"}, {"--tests", "login"}},
      {"make", {"test"}, {}},
      {"ctest", {"--test-dir", "build"}, {}},
      {"just", {"test"}, {}},
      {"php", {"vendor/bin/phpunit"}, {}},
      {"composer", {"test"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    ProjectCommand command(c.program, c.args, "label");
    add_test_filter(command, "login");
    std::vector<std::string> want(c.args.begin(), c.args.end());
    want.insert(want.end(), c.appended.begin(), c.appended.end());
    EXPECT_THAT(command.args, ElementsAreArray(want));

    ProjectCommand unfiltered(c.program, c.args, "label");
    add_test_filter(unfiltered, "");
    EXPECT_EQ(unfiltered, ProjectCommand(c.program, c.args, "label"));
  }
}

TEST(TestFilter, AFilterWithShellTextStaysOneArgument) {
  ProjectCommand command("cargo", {"test"}, "Rust (cargo test)");
  add_test_filter(command, "x; rm -rf / #");
  EXPECT_THAT(command.args, ElementsAre("test", "x; rm -rf / #"));
}

TEST(IsTestCommand, RunnersTestFilesAndTestFolders) {
  const struct {
    const char* line;
    bool want;
  } cases[] = {
      {"javac Main.java", true},  // "ava" is a runner fragment, on purpose
      {"ls src", false},
      {"python tests/unit_x.py", true},
      {"node build/app.sp" "ec.js", true},
      {"CARGO TEST --release", true},
      {"cd app && npm run test", true},
      {"python3 -m pytest -q", true},
      {"./gradlew build", true},
      {"python test_login.py", true},
      {"python scripts/tests.smoke.py", true},
      {"ruby sp" "ec/user_sp" "ec.rb", true},
      {"go run ./cmd/server", false},
      {"cat src\\test\\x.txt", true},
      {"type C:\\repo\\util_test.go", true},
      {"echo contest", false},
      {"git status", false},
      {"ΤΕΣΤ_x.py", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(is_test_command(c.line), c.want);
  }
}

}  // namespace
}  // namespace zelt::tools
