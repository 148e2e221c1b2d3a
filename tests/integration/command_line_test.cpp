// The command line through the real program: start-up order, help and error output, exit codes,
// and the two commands the dispatch runs itself (info, logs).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/file_lock.hpp"
#include "base/testing/source_root.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

using ::testing::HasSubstr;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string golden(const std::string& name) {
  const auto dir = ::zelt::testing::source_root() / "agent" / "cli" / "testdata";
  return read_file(dir / name);
}

class CommandLineTest : public AgentTest {
 protected:
  std::filesystem::path main_log() const { return data_dir() / "logs" / "zelt-agent.log"; }
  std::filesystem::path chat_log() const { return data_dir() / "logs" / "zelt-agent-chat.log"; }
};

TEST_F(CommandLineTest, NoArgumentsPrintsRootHelpOnStandardErrorAfterStartUp) {
  const RunResult r = agent({});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, golden("help_root.txt"));
  // The log files were prepared and the inbox lock taken before parsing.
  EXPECT_THAT(read_file(main_log()), HasSubstr("[app] Zelt Agent 启动 · 日志: "));
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "ai" / "inbox" / ".owner.lock"));
}

TEST_F(CommandLineTest, InboxLockHeldElsewhereIsLoggedAndTheRunGoesOn) {
  auto held = base::FileLock::try_lock(data_dir() / "ai" / "inbox" / ".owner.lock");
  ASSERT_TRUE(held && *held);
  const RunResult r = agent({"--version"});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_THAT(read_file(main_log()),
              HasSubstr("[WARN ] [inbox.owner_busy] 另一个进程已持有 inbox owner 锁（"));
}

TEST_F(CommandLineTest, VersionRunsAfterLogAndConsoleSetUp) {
  const RunResult r = agent({"--version"}, {{"ZELT_LOG", "zelt_agent=loud"}});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "zelt-agent 1.0.20\n");
  // The console filter was built from the environment (its complaint) and the log was set up.
  EXPECT_THAT(r.err, HasSubstr("ignoring `zelt_agent=loud`: "));
  EXPECT_THAT(read_file(main_log()), HasSubstr("[app] IDE 聊天审计: "));
}

TEST_F(CommandLineTest, HelpPagesMatchTheGoldenFiles) {
  const struct {
    std::vector<std::string> args;
    const char* file;
  } cases[] = {
      {{"--help"}, "help_root.txt"},
      {{"serve", "--help"}, "help_serve.txt"},
      {{"keys", "generate", "-h"}, "help_keys_generate.txt"},
      {{"help", "config", "get"}, "help_config_get.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult r = agent(c.args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, golden(c.file));
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CommandLineTest, UsageNameFollowsTheProgramFile) {
  TempDir bin;
  for (const char* name : {"zelk", "Zelk.exe"}) {
    const auto copy = bin.path() / name;
    std::filesystem::copy_file(agent_binary(), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  }
  const std::map<std::string, std::string> env{{"ZELT_DATA_DIR", data_dir().string()},
                                               {"ZELT_AGENT_NO_REEXEC", "1"}};
  EXPECT_THAT(run_program(bin.path() / "zelk", {"serve", "--help"}, env).out, HasSubstr("\nUsage: zelk serve [OPTIONS]\n"));
  EXPECT_THAT(run_program(bin.path() / "Zelk.exe", {"serve", "--help"}, env).out,
              HasSubstr("\nUsage: Zelk.exe serve [OPTIONS]\n"));
  EXPECT_EQ(run_program(bin.path() / "zelk", {"--version"}, env).out, "zelt-agent 1.0.20\n");
}

TEST_F(CommandLineTest, ParseErrorsExitWithTwo) {
  const struct {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    const char* first_line;
  } cases[] = {
      {{"sevre"}, {}, "error: unrecognized subcommand 'sevre'\n\n  tip: a similar subcommand exists: 'serve'\n"},
      {{"serve"}, {{"ZELT_AGENT_TLS_CERT", ""}}, "error: a value is required for '--tls-cert <TLS_CERT>' but none was supplied\n"},
      {{"tools", "grant", "a", "b"}, {}, "error: unexpected argument 'b' found\n"},
      {{"tools", "grant", "read_file", "--ttl-days", "4294967296"}, {},
       "error: invalid value '4294967296' for '--ttl-days <TTL_DAYS>': 4294967296 is not in 0..=4294967295\n"},
      {{"quit", "--gui", "--serve-only"}, {}, "error: the argument '--gui' cannot be used with '--serve-only'\n"},
      {{"ping", "--version"}, {}, "error: unexpected argument '--version' found\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = agent(c.args, c.env, EmptyValue::kSetsEmpty);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::StartsWith(c.first_line));
    EXPECT_THAT(r.err, ::testing::EndsWith("\n\nFor more information, try '--help'.\n"));
  }
}

// A gate input the child reads: a "soul" change whose candidate value is not a text, which the
// gate refuses before it replays any case.
constexpr const char* kGateInput =
    R"({"agent_id":"developer","kind":"soul","field":"soul","baseline_value":null,)"
    R"("new_value":3,"baseline_soul":null,"prompt_language":"zh","local_light_mode":false})";
constexpr const char* kGateRefusal = "L1 gate 失败: 人格候选值必须是字符串\n";

TEST_F(CommandLineTest, TheGateFlagMatchesOnlyExactlyAndNeverAsTheLastArgument) {
  const std::string input = (data_dir() / "gate.json").string();
  std::ofstream(input) << kGateInput;
  // The flag with a path runs only the gate: no log file, no parsing, whatever stands around it.
  // (A gate that fails leaves its folder in the temporary folder: the test's own.)
  TempDir temp;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--self-evolution-gate", input},
                                                                  {"serve", "--self-evolution-gate", input, "x"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const RunResult r = agent(args, {{"TMPDIR", temp.path().string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, kGateRefusal);
    EXPECT_FALSE(std::filesystem::exists(main_log()));
  }
  const struct {
    std::vector<std::string> args;
    const char* message;
  } parsed[] = {
      {{"ping", "--self-evolution-gate"}, "error: unexpected argument '--self-evolution-gate' found\n"},
      {{"--self-evolution-gate=" + input}, "error: unexpected argument '--self-evolution-gate' found\n"},
      {{"--Self-Evolution-Gate", input}, "error: unexpected argument '--Self-Evolution-Gate' found\n"},
  };
  for (const auto& c : parsed) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const RunResult r = agent(c.args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_THAT(r.err, ::testing::StartsWith(c.message));
  }
}

// The gate child reads its whole input file as one record before anything else; started without
// a data directory it makes a private one in the temporary folder.
TEST_F(CommandLineTest, TheGateChildReadsItsInputAndMakesItsOwnDataFolder) {
  const std::filesystem::path folder = data_dir() / "inputs";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "empty.json") << "{}";
  std::ofstream(folder / "valid.json") << kGateInput;
  std::ofstream(folder / "two.json") << kGateInput << "\n" << kGateInput;
  const struct {
    std::string file;
    const char* line;
  } cases[] = {
      {"missing.json", "读取 gate 输入失败: No such file or directory\n"},
      {"empty.json", "解析 gate 输入失败: missing field `agent_id` at line 1 column 2\n"},
      {"two.json", "解析 gate 输入失败: trailing characters at line 2 column 1\n"},
      {"valid.json", kGateRefusal},
  };
  TempDir scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const RunResult r = agent({"--self-evolution-gate", (folder / c.file).string()}, {{"TMPDIR", scratch.path().string()}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.line);
  }

  // Without ZELT_DATA_DIR the child makes "zelt-ai-gate-data-{pid}" in TMPDIR, private to the user;
  // the user's data directory is not touched.
  TempDir temp;
  const RunResult r = agent({"--self-evolution-gate", (folder / "valid.json").string()},
                            {{"ZELT_DATA_DIR", ""},
                             {"TMPDIR", temp.path().string()},
                             {"HOME", temp.path().string()},
                             {"XDG_DATA_HOME", temp.path().string()}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, kGateRefusal);
  // Beside the data folder stays the gate's own folder, which a gate that ended in an error leaves.
  std::vector<std::string> made, gate_roots;
  for (const auto& entry : std::filesystem::directory_iterator(temp.path())) {
    const std::string name = entry.path().filename().string();
    (name.starts_with("zelt-ai-gate-data-") ? made : gate_roots).push_back(name);
  }
  ASSERT_EQ(made.size(), 1u) << ::testing::PrintToString(made);
  EXPECT_THAT(made[0], ::testing::MatchesRegex("zelt-ai-gate-data-[0-9]+"));
  ASSERT_EQ(gate_roots.size(), 1u) << ::testing::PrintToString(gate_roots);
  EXPECT_THAT(gate_roots[0], ::testing::MatchesRegex("zelt-ai-gate-[0-9]+-[0-9]+"));
  const auto mode = std::filesystem::status(temp.path() / made[0]).permissions();
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST_F(CommandLineTest, HandlerErrorsAreQuotedWithExitOne) {
  const RunResult pair = agent({"serve", "--tls-cert", "c.pem"});
  EXPECT_EQ(pair.exit_code, 1);
  EXPECT_EQ(pair.err, "Error: \"请同时指定 --tls-cert 与 --tls-key\"\n");

  // A handler's own error, and nothing on standard output.
  const std::string dir = (data_dir() / "no-such-version").string();
  const RunResult missing = agent({"update", "switch", dir});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Error: \"版本目录不存在: " + dir + "\"\n");
  EXPECT_EQ(missing.out, "");
}

TEST_F(CommandLineTest, InfoPrintsBuildAndPaths) {
  const RunResult r = agent({"info"});
  EXPECT_EQ(r.exit_code, 0);
  const std::string dir = data_dir().string();
  const std::string expected_head =
      "zelt-agent 1.0.20\n"
      "core: zelt-agent-core\n"
      "可执行文件:  " + std::filesystem::canonical(agent_binary()).string() + "\n"
      "global config: " + dir + "/ai/config.json\n"
      "data dir:    " + dir + "\n"
      "log file:    " + dir + "/logs/zelt-agent.log\n"
      "project overlay: .zelt-agent/config.json（覆盖全局）\n"
      "ai_enabled: false\n"
      "ready: false\n"
      "\n"
      "启动:   zelt-agent serve [--detach]\n";
  EXPECT_EQ(r.out.substr(0, expected_head.size()), expected_head);
  EXPECT_THAT(r.out, ::testing::EndsWith("关 GUI: zelt-agent quit-gui\nWeb:    http://127.0.0.1:9876/admin\n"));
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 23);
}

TEST_F(CommandLineTest, LogsShowsPathsAndHints) {
  const std::string logs = (data_dir() / "logs").string();
  EXPECT_EQ(agent({"logs"}).out, logs + "/zelt-agent.log\n目录: " + logs +
                                     "\n查看: zelt-agent logs --tail\n打开: zelt-agent logs --open\n"
                                     "聊天: zelt-agent logs --chat\n");
  EXPECT_EQ(agent({"logs", "--chat"}).out, logs + "/zelt-agent-chat.log\n目录: " + logs +
                                               "\n查看: zelt-agent logs --tail --chat\n"
                                               "打开: zelt-agent logs --open --chat\n");
}

TEST_F(CommandLineTest, LogsTailPrintsTheLastFortyLines) {
  std::filesystem::create_directories(main_log().parent_path());
  {
    std::ofstream out(main_log());
    for (int i = 1; i <= 45; ++i) out << "line " << i << "\n";
  }
  const RunResult r = agent({"logs", "--tail"});
  EXPECT_EQ(r.exit_code, 0);
  // The run's own start-up lines are in the file before the tail is read.
  std::istringstream file(read_file(main_log()));
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  ASSERT_GE(lines.size(), 40u);
  std::string expected;
  for (std::size_t i = lines.size() - 40; i < lines.size(); ++i) expected += lines[i] + "\n";
  EXPECT_EQ(r.out, expected);
  EXPECT_THAT(r.out, HasSubstr("line 45\n"));
  EXPECT_THAT(r.out, ::testing::Not(HasSubstr("line 7\n")));
}

TEST_F(CommandLineTest, LogsTailOfTheChatLog) {
  const RunResult missing = agent({"logs", "--tail", "--chat"});
  EXPECT_EQ(missing.exit_code, 0);
  EXPECT_EQ(missing.out, "日志文件尚不存在: " + chat_log().string() + "\n");

  std::ofstream(chat_log()).close();
  const RunResult empty = agent({"logs", "--chat", "--tail"});
  EXPECT_EQ(empty.exit_code, 0);
  EXPECT_EQ(empty.out, "");
}

TEST_F(CommandLineTest, LogsOpenWinsOverTail) {
  // Opening never creates the file: a missing chat log is an error, and nothing is tailed.
  const RunResult r = agent({"logs", "--open", "--tail", "--chat"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Error: \"聊天日志不存在: " + chat_log().string() + "\"\n");
  EXPECT_FALSE(std::filesystem::exists(chat_log()));
}

}  // namespace
}  // namespace zelt::testing
