// Runs the build step that turns en-US message files into the id header, as the build does.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "i18n/test_folder.hpp"

namespace zelt::i18n {
namespace {

namespace fs = std::filesystem;

struct GeneratorRun {
  int exit_code = -1;
  std::string stderr_text;
};

GeneratorRun run_generator(const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipe_fds[1], STDERR_FILENO);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    std::vector<char*> argv{const_cast<char*>(ZELT_I18N_IDGEN)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  GeneratorRun run;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) run.stderr_text.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(MessageIdGeneratorTest, WritesConstantsAndNumberedCatalogues) {
  testing::TestFolder tmp;
  const auto a = tmp.write("a.ftl",
                           "common-greet = Hello, { $name }!\n"
                           "agent-wrap = { common-greet } ({ $count })\n"
                           "    .title = Title\n"
                           "common-only-attrs =\n    .label = Label\n");
  const auto b = tmp.write("b.ftl",
                           "server-err-not-found = Not found\n"
                           "pelora-open = Open\n"
                           "zelt-agent-ready = Ready\n"
                           "common-bye = Bye\n");
  const auto out = tmp.path() / "message_ids.hpp";
  const GeneratorRun run = run_generator({out.string(), a.string(), b.string()});
  ASSERT_EQ(run.exit_code, 0) << run.stderr_text;
  const std::string header = read_text(out);
  for (const char* line : {
           "inline constexpr std::string_view kServerErrNotFound = \"server-err-not-found\";",
           "inline constexpr std::string_view kAgentWrapTitle = \"agent-wrap.title\";",
           "inline constexpr std::string_view kCommonOnlyAttrsLabel = \"common-only-attrs.label\";",
           // arguments of referenced messages count for the referring one
           "kArgsAgentWrap = {\"count\", \"name\"};",
           "enum class CommonMessage : std::uint32_t {\n  CommonGreet = 0,\n  CommonBye = 1,\n};",
           "enum class AgentMessage : std::uint32_t {\n  CommonGreet = 0,\n  CommonBye = 1,\n  AgentWrap = 2,\n"
           "  ZeltAgentReady = 3,\n};",
           "enum class IdeMessage : std::uint32_t {\n  CommonGreet = 0,\n  CommonBye = 1,\n  PeloraOpen = 2,\n};",
       }) {
    EXPECT_NE(header.find(line), std::string::npos) << line << "\nin:\n" << header;
  }
  EXPECT_EQ(header.find("  CommonOnlyAttrs = "), std::string::npos);  // no text of its own, so not numbered

  // An unchanged result leaves the header untouched, so nothing that includes it rebuilds.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(out, old_time);
  ASSERT_EQ(run_generator({out.string(), a.string(), b.string()}).exit_code, 0);
  EXPECT_EQ(fs::last_write_time(out), old_time);
}

TEST(MessageIdGeneratorTest, FailsTheBuildOnBadCatalogues) {
  testing::TestFolder tmp;
  const auto first = tmp.write("first.ftl", "common-a = A\ncommon-b = B\n").string();
  const struct {
    const char* name;
    const char* second;
    std::string error;
  } cases[] = {
      {"id in two files", "x = X\ncommon-b = again\n",
       "zelt_i18n_idgen: " + tmp.path().string() + "/second.ftl:2: the message `common-b` is already defined in " +
           first + "\n"},
      {"ids with one constant name", "common_a = A\n",
       "zelt_i18n_idgen: the ids `common-a` and `common_a` would both be named kCommonA\n"},
      {"malformed file", "common-c C\n",
       "zelt_i18n_idgen: " + tmp.path().string() + "/second.ftl:1: expected `=` after the message id `common-c`\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto second = tmp.write("second.ftl", c.second);
    const auto out = tmp.path() / "ids.hpp";
    const GeneratorRun run = run_generator({out.string(), first, second.string()});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.stderr_text, c.error);
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace zelt::i18n
