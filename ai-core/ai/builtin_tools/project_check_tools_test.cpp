// The checker and test tools with real processes in temporary projects: a Gradle wrapper script
// stands in for a checker whose output each case chooses, Make and Python projects are the real
// programs.
#include "ai/builtin_tools/project_check_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "ai/agent_org/org_lifecycle.hpp"
#include "ai/agent_org/work_item_flow.hpp"
#include "base/process_command.hpp"
#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

void project_checks_write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Makes `root` a Gradle project whose wrapper runs `script` (a /bin/sh body) as the checker.
void project_checks_gradle(const fs::path& root, const std::string& script) {
  project_checks_write(root / "build.gradle", "");
  project_checks_write(root / "gradlew", "#!/bin/sh\n" + script + "\n");
  fs::permissions(root / "gradlew", fs::perms::owner_all);
}

// The context of a call whose project is `root`.
ToolContext project_checks_context(const fs::path& root) {
  auto config = std::make_shared<config::AiConfig>();
  config->project_root = root.string();
  ToolContext context;
  context.config = config;
  return context;
}

// A project folder with the context of a call in it.
class ProjectChecksTest : public ::testing::Test {
 protected:
  ProjectChecksTest() {
    // Under an outer make (`make test`) the project's make would inherit its level and flags and
    // print "Entering directory" lines around the output the cases compare.
    for (const char* name : {"MAKELEVEL", "MAKEFLAGS", "MFLAGS"}) ::unsetenv(name);
    config_->project_root = dir_.path().string();
    context_.config = config_;
  }
  const fs::path& root() const { return dir_.path(); }
  void gradle_checker(const std::string& script) { project_checks_gradle(root(), script); }
  void makefile(const std::string& test_recipe) {
    project_checks_write(root() / "Makefile", "test:\n\t" + test_recipe + "\n");
  }

  zelt::testing::ScopedTempDir dir_;
  std::shared_ptr<config::AiConfig> config_ = std::make_shared<config::AiConfig>();
  ToolContext context_;
};

TEST(ProjectRunLimit, TheSettingIsRaisedTo180Seconds) {
  const struct {
    std::uint64_t setting, limit;
  } cases[] = {{0, 180}, {60, 180}, {180, 180}, {181, 181}, {600, 600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setting);
    config::AiConfig config;
    config.task.tool_hard_timeout_secs = c.setting;
    EXPECT_EQ(project_run_limit_secs(config), c.limit);
  }
  EXPECT_EQ(project_run_limit_secs(config::AiConfig{}), 600u);
}

// A process of `group` that has not ended (zombies count as ended).
bool project_checks_group_alive(int group) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos || close + 2 >= line.size()) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int parent = 0, process_group = 0;
    rest >> state >> parent >> process_group;
    if (process_group == group && state != 'Z') return true;
  }
  return false;
}

TEST_F(ProjectChecksTest, ARunPastItsLimitIsEndedWithItsWholeGroup) {
  // The shell writes its group (its own id: the child leads a group of its own), leaves a
  // sleeping grandchild and never ends.
  base::ProcessCommand command = base::hidden_command("/bin/sh");
  command.arguments = {"-c", "echo $$ > group; sleep 300 & while :; do sleep 1; done"};
  command.current_dir(root());
  const auto run = run_with_time_limit(command, 1);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(),
            "命令超时（1s 未返回），已强制终止（避免把整个回合挂死）。若是 watch/交互式命令，请改用后台任务（bg_shell）或加 "
            "--ci/--no-watch 之类的参数。");
  const int group = std::stoi(zelt::testing::read_file(root() / "group"));
  // The kill is sent at once, but a busy machine may take a moment to carry it out.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (project_checks_group_alive(group) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(project_checks_group_alive(group));
}

TEST_F(ProjectChecksTest, AStartFailureIsTheSystemsText) {
  const auto run = run_with_time_limit(base::hidden_command("zelt-no-such-checker"), 1);
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error(), "zelt-no-such-checker: program not found");
}

// One checker run per case, each in a fresh project (the cache keeps the last root).
TEST(ProjectDiagnostics, TheResultCarriesTheCountsAndTheFirstLines) {
  const struct {
    const char* what;
    std::string script;
    std::string result;
  } cases[] = {
      {"silent and 0", "exit 0", "✅ 没有编译错误或警告（Gradle (compileJava)）\nexit_code: 0\n{\"errors\":0,\"warnings\":0}"},
      // A checker that fails has failed whatever it printed.
      {"silent and 1", "exit 1", "❌ 存在诊断错误（Gradle (compileJava)）\nexit_code: 1\n{\"errors\":1,\"warnings\":0}\n\n"},
      {"no error line and 2", "echo 'build broke'; exit 2",
       "❌ 存在诊断错误（Gradle (compileJava)）\nexit_code: 2\n{\"errors\":1,\"warnings\":0}\n\nbuild broke\n\n"},
      {"errors and warnings",
       "echo 'src/a.rs:1: error: bad'; echo 'warning: unused x'; echo 'warning: an error hides here' >&2; exit 1",
       "❌ 存在诊断错误（Gradle (compileJava)）\nexit_code: 1\n{\"errors\":1,\"warnings\":1}\n\nsrc/a.rs:1: error: "
       "bad\nwarning: unused x\n\nwarning: an error hides here\n"},
      {"warnings only", "echo 'Warning: old api'; echo 'warning: unused'",
       "✅ 诊断完成（Gradle (compileJava)）\nexit_code: 0\n{\"errors\":0,\"warnings\":2}\n\nWarning: old "
       "api\nwarning: unused\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zelt::testing::ScopedTempDir project;
    project_checks_gradle(project.path(), c.script);
    EXPECT_EQ(get_diagnostics(project_checks_context(project.path())), c.result);
  }
}

TEST_F(ProjectChecksTest, OnlyTheFirst150LinesAreShown) {
  gradle_checker("i=1; while [ $i -le 200 ]; do echo \"line $i\"; i=$((i+1)); done");
  const auto result = get_diagnostics(context_);
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(*result, HasSubstr("\nline 150"));
  EXPECT_THAT(*result, ::testing::EndsWith("line 150"));
}

TEST_F(ProjectChecksTest, TheSameRootIsAnsweredFromTheCacheFor44Seconds) {
  gradle_checker("echo run >> runs; echo 'warning: w'");
  auto now = std::chrono::steady_clock::time_point(1000s);
  const DiagnosticsClock clock = [&now] { return now; };
  const auto first = get_diagnostics(context_, clock);
  ASSERT_TRUE(first) << first.error();

  now += 44s;
  // The same folder written another way is the same root.
  EXPECT_EQ(get_diagnostics(project_checks_context(root() / "." / ""), clock), "[缓存 · 44s 前]\n" + *first);
  EXPECT_EQ(zelt::testing::read_file(root() / "runs"), "run\n");

  now += 1s;
  EXPECT_EQ(get_diagnostics(context_, clock), *first);
  EXPECT_EQ(zelt::testing::read_file(root() / "runs"), "run\nrun\n");

  // Another root always runs, and then is the one kept.
  zelt::testing::ScopedTempDir other;
  project_checks_gradle(other.path(), "echo other");
  EXPECT_THAT(*get_diagnostics(project_checks_context(other.path()), clock), StartsWith("✅ 诊断完成（Gradle (compileJava)）"));
  EXPECT_EQ(zelt::testing::read_file(root() / "runs"), "run\nrun\n");
}

TEST_F(ProjectChecksTest, AnUnknownProjectGetsTheAdviceAndNoRootAnError) {
  const auto advice = get_diagnostics(context_);
  ASSERT_TRUE(advice);
  EXPECT_THAT(*advice, StartsWith("未检测到已知项目类型（Rust / Go / TypeScript / Python / Java·Maven|Gradle / .NET）"));
  EXPECT_EQ(run_project_tests({}, context_).error(),
            "未检测到已知测试入口（Cargo / Go / npm|pnpm|yarn|bun / Python·pytest / Maven / Gradle / .NET / PHPUnit / "
            "CMake·ctest / Make / Just）。请用 run_shell_command 或 bg_shell 指定测试命令；DoD 会识别常见测试命令。");
  ToolContext bare;
  bare.config = std::make_shared<config::AiConfig>();
  const char* no_root = "未设置工作目录：请打开项目，或在权限设置中配置默认工作目录（default_workspace）";
  EXPECT_EQ(get_diagnostics(bare).error(), no_root);
  EXPECT_EQ(run_project_tests({}, bare).error(), no_root);
}

TEST_F(ProjectChecksTest, APythonProjectIsCompiledByCompileall) {
  project_checks_write(root() / "requirements.txt", "");
  project_checks_write(root() / "good.py", "x = 1\n");
  EXPECT_EQ(get_diagnostics(context_),
            "✅ 没有编译错误或警告（Python (compileall)）\nexit_code: 0\n{\"errors\":0,\"warnings\":0}");

  zelt::testing::ScopedTempDir broken;
  project_checks_write(broken.path() / "requirements.txt", "");
  project_checks_write(broken.path() / "bad.py", "def f(:\n");
  const auto result = get_diagnostics(project_checks_context(broken.path()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(*result, StartsWith("❌ 存在诊断错误（Python (compileall)）\nexit_code: 1\n"));
  EXPECT_THAT(*result, HasSubstr("bad.py"));
}

TEST_F(ProjectChecksTest, MakeTestsAreRunAndTitledByTheExitCode) {
  makefile("@echo all good");
  EXPECT_EQ(run_project_tests({{"filter", 7}, {"work_item_id", "   "}}, context_),
            "✅ 测试通过（Make (make test) · `make test`）\nexit_code: 0\n\nall good\n\n");

  zelt::testing::ScopedTempDir failing;
  project_checks_write(failing.path() / "Makefile", "test:\n\t@echo one failed; exit 1\n");
  const auto result = run_project_tests({}, project_checks_context(failing.path()));
  ASSERT_TRUE(result) << result.error();
  EXPECT_THAT(*result, StartsWith("❌ 测试失败（Make (make test) · `make test`）\nexit_code: 2\n\none failed\n"));
}

TEST_F(ProjectChecksTest, MegabytesOfOutputEndWithTheirLast120Lines) {
  makefile("@seq 1 400000");
  const auto result = run_project_tests({}, context_);
  ASSERT_TRUE(result) << result.error();
  std::string tail;
  for (int i = 399883; i <= 400000; ++i) tail += std::to_string(i) + "\n";
  EXPECT_EQ(*result, "✅ 测试通过（Make (make test) · `make test`）\nexit_code: 0\n\n" + tail + "\n");
}

TEST_F(ProjectChecksTest, TheRunIsNotedOnTheWorkItem) {
  makefile("@echo ran");
  const auto no_org = run_project_tests({{"work_item_id", "wi-1"}}, context_);
  EXPECT_THAT(*no_org, ::testing::EndsWith("ran\n\n\n⚠ 指定了 work_item_id，但找不到当前 org（未绑定且项目内无唯一 org）"));

  ASSERT_TRUE(agent_org::init_org(root(), "software-factory"));
  agent_org::NewWorkItem request;
  request.title = "接口";
  request.goal = "写好接口";
  request.role = "builder";
  const auto item = agent_org::create_work_item(root(), "software-factory", request);
  ASSERT_TRUE(item) << item.error();

  EXPECT_THAT(*run_project_tests({{"work_item_id", " " + item->id + " "}}, context_),
              ::testing::EndsWith("\n✅ 已记录工作项 `" + item->id + "` 的测试通过证据（exit_code=0）"));
  EXPECT_THAT(*run_project_tests({{"work_item_id", "wi-none"}}, context_), HasSubstr("\n⚠ work_item_id 记录失败: "));

  makefile("@echo broke; exit 3");
  context_.org_id = " software-factory ";
  EXPECT_THAT(*run_project_tests({{"work_item_id", item->id}}, context_),
              ::testing::EndsWith("\n🔁 已记录工作项 `" + item->id + "` 第 1/3 次尝试（达到上限请停下向用户汇报）"));
  context_.org_id = "elsewhere";
  EXPECT_THAT(*run_project_tests({{"work_item_id", item->id}}, context_), HasSubstr("\n⚠ work_item_id 记录失败: "));
}

}  // namespace
}  // namespace zelt::tools::builtin
