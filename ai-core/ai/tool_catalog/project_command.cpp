#include "ai/tool_catalog/project_command.hpp"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <span>
#include <system_error>

#include <fmt/format.h>

#include "base/text_case.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {

namespace fs = std::filesystem;

namespace {

constexpr std::array<std::string_view, 9> kSkippedFolders{
    ".git", "venv", "dist", ".venv", "build", "target", "vendor", "__pycache__", "node_modules"};

constexpr int kMaxLevel = 3;
constexpr std::size_t kMaxEntriesPerFolder = 2000;

constexpr std::array<std::string_view, 5> kPythonMarkers{"pyproject.toml", "setup.py", "setup.cfg",
                                                         "requirements.txt", "Pipfile"};

// The Gradle wrapper script of a project. The system's home platform names it gradlew.bat; on
// this platform the wrapper is the shell script beside it.
constexpr std::string_view kGradleWrapper = "gradlew";

// "ctest" is listed twice, as the runner table has it; the second entry is harmless.
constexpr std::array<std::string_view, 42> kTestRunnerFragments{
    "cargo test",  "npm test",       "pnpm test",      "yarn test",          "bun test",
    "go test",     "pytest",         "python -m pytest", "python3 -m pytest", "python -m unittest",
    "python3 -m unittest", "mvn test", "mvn -q test",  "gradle test",        "gradlew test",
    "dotnet test", "phpunit",        "composer test",  "ctest",              "make test",
    "just test",   "cargo nextest",  "npm run test",   "pnpm run test",      "yarn run test",
    "unittest",    "nose",           "tox",            "jest",               "vitest",
    "mocha",       "ava",            "jasmine",        "rspec",              "minitest",
    "dart test",   "flutter test",   "swift test",     "bazel test",         "deno test",
    "gradlew",     "ctest"};

constexpr std::array<std::string_view, 3> kTestFilePrefixes{"test_", "test.", "tests."};
// The last two mark the files of behaviour-test runners.
constexpr std::array<std::string_view, 4> kTestFileFragments{"_test.", ".test.", "_sp" "ec.", ".sp" "ec."};
constexpr std::array<std::string_view, 4> kTestFolderFragments{"tests/", "test/", "tests\\", "test\\"};

// A name exists when its metadata can be read (a file or a folder; a dangling link does not).
bool exists(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  return fs::exists(fs::status(folder / name, ec));
}

bool any_exists(const fs::path& folder, std::initializer_list<std::string_view> names) {
  return std::ranges::any_of(names, [&](std::string_view n) { return exists(folder, n); });
}

bool is_folder(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  return fs::is_directory(fs::status(folder / name, ec));
}

bool has_gradle_build(const fs::path& folder) { return any_exists(folder, {"build.gradle", "build.gradle.kts"}); }

std::string gradle_wrapper_path(const fs::path& folder) { return (folder / kGradleWrapper).string(); }

bool contains_any(std::string_view text, std::span<const std::string_view> fragments) {
  return std::ranges::any_of(fragments, [&](std::string_view f) { return text.find(f) != std::string_view::npos; });
}

bool names_test_file(std::string_view word) {
  const auto cut = word.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? word : word.substr(cut + 1);
  return std::ranges::any_of(kTestFilePrefixes, [&](std::string_view p) { return name.starts_with(p); }) ||
         contains_any(name, kTestFileFragments);
}

}  // namespace

ProjectCommand::ProjectCommand(const char* program, std::initializer_list<std::string_view> args,
                               std::string_view label)
    : ProjectCommand(std::string(program), args, label) {}

ProjectCommand::ProjectCommand(std::string program, std::initializer_list<std::string_view> args,
                               std::string_view label)
    : program(std::move(program)), args(args.begin(), args.end()), label(label) {}

std::optional<ProjectCommand> detect_project_test_command(const fs::path& folder) {
  if (exists(folder, "Cargo.toml")) return ProjectCommand("cargo", {"test"}, "Rust (cargo test)");
  if (exists(folder, "go.mod")) return ProjectCommand("go", {"test", "./..."}, "Go (go test ./...)");
  if (exists(folder, "package.json")) {
    if (any_exists(folder, {"bun.lockb", "bun.lock"})) return ProjectCommand("bun", {"test"}, "JS (bun test)");
    if (exists(folder, "pnpm-lock.yaml")) return ProjectCommand("pnpm", {"test"}, "JS (pnpm test)");
    if (exists(folder, "yarn.lock")) return ProjectCommand("yarn", {"test"}, "JS (yarn test)");
    return ProjectCommand("npm", {"test"}, "JS (npm test)");
  }
  if (is_python_project(folder) || any_exists(folder, {"pytest.ini", "conftest.py"}) || is_folder(folder, "tests") ||
      is_folder(folder, "test"))
    return ProjectCommand("python3", {"-m", "pytest", "-q"}, "Python (pytest)");
  if (exists(folder, "pom.xml")) return ProjectCommand("mvn", {"-q", "test"}, "Java (mvn test)");
  if (has_gradle_build(folder)) {
    if (exists(folder, kGradleWrapper))
      return ProjectCommand(gradle_wrapper_path(folder), {"test"}, "Gradle (./gradlew test)");
    return ProjectCommand("gradle", {"test"}, "Gradle (gradle test)");
  }
  if (has_dotnet_project(folder)) return ProjectCommand("dotnet", {"test", "--nologo"}, ".NET (dotnet test)");
  if (exists(folder, "composer.json")) {
    if (any_exists(folder, {"vendor/bin/phpunit", "phpunit.xml", "phpunit.xml.dist"}))
      return ProjectCommand("php", {"vendor/bin/phpunit"}, "PHP (phpunit)");
    return ProjectCommand("composer", {"test"}, "PHP (composer test)");
  }
  if (exists(folder, "CMakeLists.txt") && is_folder(folder, "build"))
    return ProjectCommand("ctest", {"--test-dir", "build", "--output-on-failure"}, "CMake (ctest)");
  if (any_exists(folder, {"Makefile", "makefile"})) return ProjectCommand("make", {"test"}, "Make (make test)");
  if (any_exists(folder, {"Justfile", "justfile"})) return ProjectCommand("just", {"test"}, "Just (just test)");
  return std::nullopt;
}

std::optional<ProjectCommand> project_check_command(const fs::path& folder) {
  if (exists(folder, "Cargo.toml") && count_source_files(folder, "rs", 1) > 0)
    return ProjectCommand("cargo", {"check", "--message-format=short", "--quiet"}, "Rust (cargo check)");
  if (exists(folder, "go.mod") && count_source_files(folder, "go", 1) > 0)
    return ProjectCommand("go", {"build", "./..."}, "Go (go build ./...)");
  if (exists(folder, "package.json") && any_exists(folder, {"tsconfig.json", "jsconfig.json", "node_modules"}))
    return ProjectCommand("npx", {"--yes", "tsc", "--noEmit", "--pretty", "false"}, "TypeScript (tsc --noEmit)");
  if (is_python_project(folder)) {
    if (any_exists(folder, {"ruff.toml", ".ruff.toml"}) || pyproject_mentions_tool(folder, "ruff"))
      return ProjectCommand("ruff", {"check", "."}, "Python (ruff check)");
    if (any_exists(folder, {"mypy.ini", ".mypy.ini"}) || pyproject_mentions_tool(folder, "mypy"))
      return ProjectCommand("mypy", {"."}, "Python (mypy)");
    return ProjectCommand("python3", {"-m", "compileall", "-q", "."}, "Python (compileall)");
  }
  if (exists(folder, "pom.xml")) return ProjectCommand("mvn", {"-q", "-DskipTests", "compile"}, "Java (mvn compile)");
  if (has_gradle_build(folder)) {
    if (exists(folder, kGradleWrapper))
      return ProjectCommand(gradle_wrapper_path(folder), {"compileJava"}, "Gradle (compileJava)");
    return ProjectCommand("gradle", {"compileJava"}, "Gradle (compileJava)");
  }
  if (has_dotnet_project(folder))
    return ProjectCommand("dotnet", {"build", "--nologo", "-v", "q"}, ".NET (dotnet build)");
  const auto language = dominant_source_language(folder);
  if (language == "py")
    return ProjectCommand("python3", {"-m", "compileall", "-q", "."}, "Python (compileall · 按源码判定)");
  if (language == "rs")
    return ProjectCommand("cargo", {"check", "--message-format=short", "--quiet"}, "Rust (cargo check · 按源码判定)");
  if (language == "go") return ProjectCommand("go", {"build", "./..."}, "Go (go build ./... · 按源码判定)");
  return std::nullopt;
}

void add_test_filter(ProjectCommand& command, std::string_view filter) {
  if (filter.empty()) return;
  auto& args = command.args;
  const std::string_view program = command.program;
  const auto append = [&](std::initializer_list<std::string_view> extra) { args.insert(args.end(), extra.begin(), extra.end()); };
  if (program == "go") {
    args.push_back(fmt::format("-run={}", filter));
  } else if (program == "npm" || program == "bun" || program == "pnpm" || program == "yarn") {
    append({"--", filter});
  } else if (program == "cargo") {
    append({filter});
  } else if ((program == "python" || program == "python3") && std::ranges::find(args, "pytest") != args.end()) {
    append({"-k", filter});
  } else if (program == "mvn") {
    args.push_back(fmt::format("-Dtest={}", filter));
  } else if (program == "dotnet") {
    append({"--filter", filter});
  } else if (program.find("gradle") != std::string_view::npos) {
    append({"--tests", filter});
  }
}

bool is_test_command(std::string_view command_line) {
  const std::string lower = base::unicode_lower(command_line);
  if (contains_any(lower, kTestRunnerFragments)) return true;
  if (std::ranges::any_of(base::split_unicode_space(lower), names_test_file)) return true;
  return contains_any(lower, kTestFolderFragments);
}

std::size_t count_source_files(const fs::path& folder, std::string_view ext, int level) {
  if (level > kMaxLevel) return 0;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return 0;
  const std::string wanted = fmt::format(".{}", ext);
  std::size_t count = 0;
  std::size_t read = 0;
  for (; it != fs::directory_iterator() && read < kMaxEntriesPerFolder; it.increment(ec), ++read) {
    if (ec) break;
    const fs::path& path = it->path();
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
      const std::string name = path.filename().string();
      if (std::ranges::find(kSkippedFolders, name) == kSkippedFolders.end())
        count += count_source_files(path, ext, level + 1);
      continue;
    }
    const std::string extension = path.extension().string();
    if (base::is_valid_utf8(extension) && extension == wanted) ++count;
  }
  return count;
}

bool is_python_project(const fs::path& folder) {
  return std::ranges::any_of(kPythonMarkers, [&](std::string_view m) { return exists(folder, m); });
}

bool has_dotnet_project(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    const std::string name = base::decode_utf8_lossy(it->path().filename().string());
    if (name.ends_with(".sln") || name.ends_with(".csproj") || name.ends_with(".fsproj")) return true;
  }
  return false;
}

bool pyproject_mentions_tool(const fs::path& folder, std::string_view tool) {
  std::ifstream in(folder / "pyproject.toml", std::ios::binary);
  if (!in) return false;
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return false;
  return text.find(fmt::format("[tool.{}", tool)) != std::string::npos;
}

std::optional<std::string_view> dominant_source_language(const fs::path& folder) {
  const std::size_t py = count_source_files(folder, "py", 1);
  const std::size_t rs = count_source_files(folder, "rs", 1);
  const std::size_t go = count_source_files(folder, "go", 1);
  if (py == 0 && rs == 0 && go == 0) return std::nullopt;
  if (go >= std::max(py, rs)) return "go";
  if (py > rs) return "py";
  return "rs";
}

}  // namespace zelt::tools
