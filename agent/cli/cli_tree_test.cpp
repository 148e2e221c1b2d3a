#include "agent/cli/cli_tree.hpp"

#include "agent/cli/usage_name.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace zelt::cli {
namespace {

using Env = std::map<std::string, std::string>;

EnvLookup fake_env(Env env) {
  return [env = std::move(env)](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

std::variant<Cli, ParseExit> parse(std::vector<std::string> args, Env env = {},
                                   std::string usage_name = "zelt-agent") {
  const CommandSpec root = build_cli_command(fake_env(std::move(env)));
  ParseOptions options;
  options.usage_name = std::move(usage_name);
  return parse_command_line(root, args, options);
}

Cli parsed(std::vector<std::string> args, Env env = {}) {
  auto r = parse(args, std::move(env));
  if (auto* exit = std::get_if<ParseExit>(&r)) {
    ADD_FAILURE() << "parse ended with " << exit->exit_code << ":\n" << exit->text;
    return Cli{Info{}};
  }
  return std::get<Cli>(std::move(r));
}

ParseExit exited(std::vector<std::string> args, Env env = {}, std::string usage_name = "zelt-agent") {
  auto r = parse(args, std::move(env), std::move(usage_name));
  if (auto* exit = std::get_if<ParseExit>(&r)) return *exit;
  ADD_FAILURE() << "parse did not end";
  return {};
}

// The variant the test expects; a different one throws, which fails the test.
template <typename T>
T as(const Cli& cli) {
  return std::get<T>(cli.command);
}

std::string golden(const std::string& name) {
  const char* root = std::getenv("ZELT_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/agent/cli/testdata/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The help pages pinned by golden files, and the three ways of asking for each.
TEST(HelpPageTest, MatchesGoldenFiles) {
  const struct {
    std::vector<std::vector<std::string>> requests;
    const char* file;
  } cases[] = {
      {{{"--help"}, {"-h"}, {"help"}}, "help_root.txt"},
      {{{"serve", "--help"}, {"serve", "-h"}, {"help", "serve"}}, "help_serve.txt"},
      {{{"keys", "generate", "--help"}, {"help", "keys", "generate"}, {"keys", "help", "generate"}},
       "help_keys_generate.txt"},
      {{{"config", "get", "-h"}, {"help", "config", "get"}}, "help_config_get.txt"},
  };
  for (const auto& c : cases) {
    const std::string expected = golden(c.file);
    ASSERT_FALSE(expected.empty()) << c.file;
    for (const auto& args : c.requests) {
      SCOPED_TRACE(::testing::PrintToString(args));
      const ParseExit exit = exited(args);
      EXPECT_EQ(exit.exit_code, 0);
      EXPECT_EQ(exit.stream, OutputStream::kStdout);
      EXPECT_EQ(exit.text, expected);
    }
  }
}

TEST(HelpPageTest, ShowsEnvironmentContentExceptForSecrets) {
  const std::string serve = exited({"serve", "--help"},
                                   {{"ZELT_AGENT_BIND", "0.0.0.0:1"}, {"ZELT_AGENT_TOKEN", "s3cret"},
                                    {"ZELT_AGENT_ADMIN_TOKEN", "adm1n"}})
                                .text;
  EXPECT_THAT(serve, ::testing::HasSubstr("[env: ZELT_AGENT_BIND=0.0.0.0:1] [default: 127.0.0.1:9876]"));
  EXPECT_THAT(serve, ::testing::HasSubstr("--token <TOKEN>                  [env: ZELT_AGENT_TOKEN] [default: ]\n"));
  EXPECT_THAT(serve, ::testing::Not(::testing::HasSubstr("s3cret")));
  EXPECT_THAT(serve, ::testing::Not(::testing::HasSubstr("adm1n")));

  const std::string login = exited({"account", "login", "--help"},
                                   {{"ZELT_MARKET_ACCOUNT", "me@example.com"}, {"ZELT_MARKET_TOKEN", "zss_abc"}})
                                .text;
  EXPECT_THAT(login, ::testing::HasSubstr("账户服务地址（默认内置托管服务，不在界面/日志显示） [env: ZELT_MARKET_URL=]\n"));
  EXPECT_THAT(login, ::testing::HasSubstr("账户邮箱 [env: ZELT_MARKET_ACCOUNT=me@example.com]\n"));
  EXPECT_THAT(login, ::testing::HasSubstr("不落盘 [env: ZELT_MARKET_TOKEN]\n"));
  EXPECT_THAT(login, ::testing::Not(::testing::HasSubstr("zss_abc")));
  EXPECT_THAT(login, ::testing::Not(::testing::HasSubstr("default:")));
}

TEST(HelpPageTest, ListsAliasesAndMarksOptionalSubcommands) {
  const std::string quit_gui = exited({"--help"}).text;
  EXPECT_THAT(quit_gui, ::testing::HasSubstr("关闭 GUI 窗口（不停止 serve） [aliases: exit-gui, stop-gui]\n"));
  EXPECT_THAT(exited({"help", "tools"}).text, ::testing::HasSubstr("Usage: zelt-agent tools [COMMAND]\n"));
  EXPECT_THAT(exited({"help", "resume"}).text, ::testing::HasSubstr("Usage: zelt-agent resume [OPTIONS] [ID]\n"));
  EXPECT_THAT(exited({"help", "help"}).text,
              ::testing::HasSubstr("Usage: zelt-agent help [COMMAND]...\n\nArguments:\n"
                                   "  [COMMAND]...  Print help for the subcommand(s)\n"));
  EXPECT_THAT(exited({"account", "managed", "--help"}).text,
              ::testing::HasSubstr("  [ACTION]  status（默认）/ on / off [default: status]\n"));
}

TEST(HelpPageTest, UsageLinesStartWithTheUsageName) {
  EXPECT_THAT(exited({"serve", "--help"}, {}, "zelk").text,
              ::testing::HasSubstr("\nUsage: zelk serve [OPTIONS]\n"));
  EXPECT_THAT(exited({"bogus"}, {}, "zelt").text, ::testing::HasSubstr("\nUsage: zelt <COMMAND>\n"));
  // The version always names the program itself.
  EXPECT_EQ(exited({"--version"}, {}, "zelk").text, "zelt-agent 1.0.20\n");
}

TEST(UsageNameTest, KeepsTheShortNamesAndOtherwiseTheFileName) {
  const struct {
    const char* program;
    const char* usage;
  } cases[] = {
      {"/opt/zelt/zelk.exe", "zelk"},
      {"zelt", "zelt"},
      {"C:/bin/agent.exe", "agent"},
      {"/usr/bin/zelt-agent", "zelt-agent"},
      {"/tmp/Zelk.exe", "Zelk.exe"},
      {"/tmp/zelt-agent-1.0.exe", "zelt-agent-1.0.exe"},
      {"", "zelt-agent"},
      {"/tmp/\xff.exe", "zelt-agent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(choose_usage_name(c.program), c.usage);
  }
}

TEST(ParseExitTest, VersionAndMissingSubcommands) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {"-V"}}) {
    const ParseExit exit = exited(args);
    EXPECT_EQ(exit.exit_code, 0);
    EXPECT_EQ(exit.stream, OutputStream::kStdout);
    EXPECT_EQ(exit.text, "zelt-agent 1.0.20\n");
  }
  // No argument at all, or a command whose subcommand is required: that command's help on
  // standard error, code 2.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> help;
  } cases[] = {
      {{}, {"--help"}},
      {{"config"}, {"config", "--help"}},
      {{"memory"}, {"memory", "--help"}},
      {{"account"}, {"account", "--help"}},
      {{"keys"}, {"keys", "--help"}},
      {{"org"}, {"org", "--help"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseExit exit = exited(c.args);
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_EQ(exit.stream, OutputStream::kStderr);
    EXPECT_EQ(exit.text, exited(c.help).text);
  }
}

// Every parse error: the message, the tip when there is one, the usage of the command being
// parsed and the closing hint, on standard error with code 2.
TEST(ParseErrorTest, ReportsEachErrorWithItsUsage) {
  const struct {
    std::vector<std::string> args;
    Env env;
    const char* message;
    const char* tip;  // null when none
    const char* usage;
  } cases[] = {
      {{"sevre"}, {}, "unrecognized subcommand 'sevre'", "a similar subcommand exists: 'serve'", "zelt-agent <COMMAND>"},
      {{"ser"}, {}, "unrecognized subcommand 'ser'", "a similar subcommand exists: 'serve'", "zelt-agent <COMMAND>"},
      {{"config", "gte", "k"}, {}, "unrecognized subcommand 'gte'", "a similar subcommand exists: 'get'",
       "zelt-agent config <COMMAND>"},
      {{"serve", "--bnd", "x"}, {}, "unexpected argument '--bnd' found", "a similar argument exists: '--bind'",
       "zelt-agent serve [OPTIONS]"},
      {{"status", "--xyz"}, {}, "unexpected argument '--xyz' found", "to pass '--xyz' as a value, use '-- --xyz'",
       "zelt-agent status"},
      {{"doctor", "-x"}, {}, "unexpected argument '-x' found", "to pass '-x' as a value, use '-- -x'", "zelt-agent doctor"},
      {{"ai", "hello"}, {}, "unexpected argument 'hello' found", nullptr, "zelt-agent ai [OPTIONS]"},
      {{"serve", "--version"}, {}, "unexpected argument '--version' found",
       "to pass '--version' as a value, use '-- --version'", "zelt-agent serve [OPTIONS]"},
      {{"pair", "approve", "telegram:1", "telegram:2"}, {}, "unexpected argument 'telegram:2' found", nullptr,
       "zelt-agent pair approve <ID>"},
      {{"serve", "--bind"}, {}, "a value is required for '--bind <BIND>' but none was supplied", nullptr,
       "zelt-agent serve [OPTIONS]"},
      {{"ai", "--agent", "--yes"}, {}, "a value is required for '--agent <AGENT>' but none was supplied", nullptr,
       "zelt-agent ai [OPTIONS]"},
      {{"serve", "--tls-cert="}, {}, "a value is required for '--tls-cert <TLS_CERT>' but none was supplied", nullptr,
       "zelt-agent serve [OPTIONS]"},
      {{"serve"}, {{"ZELT_AGENT_TLS_CERT", ""}}, "a value is required for '--tls-cert <TLS_CERT>' but none was supplied",
       nullptr, "zelt-agent serve [OPTIONS]"},
      {{"serve", "--detach=yes"}, {}, "unexpected value 'yes' for '--detach' found; no more were expected", nullptr,
       "zelt-agent serve [OPTIONS]"},
      // Echoed arguments show their control characters escaped, never raw on the terminal.
      {{"ai", "hi\x1b]0;t\x07"}, {}, "unexpected argument 'hi\\u{1b}]0;t\\u{7}' found", nullptr,
       "zelt-agent ai [OPTIONS]"},
      {{"serve", "--detach=\x1b[2J"}, {}, "unexpected value '\\u{1b}[2J' for '--detach' found; no more were expected",
       nullptr, "zelt-agent serve [OPTIONS]"},
      {{"tools", "grant", "x", "--ttl-days", "1\x1b[2J"}, {},
       "invalid value '1\\u{1b}[2J' for '--ttl-days <TTL_DAYS>': invalid digit found in string", nullptr,
       "zelt-agent tools grant [OPTIONS] <NAME>"},
      {{"serve", "--bind", "a", "--bind", "b"}, {}, "the argument '--bind <BIND>' cannot be used multiple times",
       nullptr, "zelt-agent serve [OPTIONS]"},
      {{"serve", "--detach", "--detach"}, {}, "the argument '--detach' cannot be used multiple times", nullptr,
       "zelt-agent serve [OPTIONS]"},
      {{"quit", "--gui", "--serve-only"}, {}, "the argument '--gui' cannot be used with '--serve-only'", nullptr,
       "zelt-agent quit [OPTIONS]"},
      {{"exit", "--serve-only", "--gui"}, {}, "the argument '--serve-only' cannot be used with '--gui'", nullptr,
       "zelt-agent quit [OPTIONS]"},
      {{"init", "--interactive", "--no-interactive"}, {},
       "the argument '--interactive' cannot be used with '--no-interactive'", nullptr, "zelt-agent init [OPTIONS]"},
      {{"tools", "grant", "x", "--ttl-days", "abc"}, {},
       "invalid value 'abc' for '--ttl-days <TTL_DAYS>': invalid digit found in string", nullptr,
       "zelt-agent tools grant [OPTIONS] <NAME>"},
      {{"tools", "grant", "x", "--ttl-days", "4294967296"}, {},
       "invalid value '4294967296' for '--ttl-days <TTL_DAYS>': 4294967296 is not in 0..=4294967295", nullptr,
       "zelt-agent tools grant [OPTIONS] <NAME>"},
      {{"tools", "grant", "x", "--ttl-days="}, {},
       "invalid value '' for '--ttl-days <TTL_DAYS>': cannot parse integer from empty string", nullptr,
       "zelt-agent tools grant [OPTIONS] <NAME>"},
      {{"tasks", "history", "t1", "--limit=-1"}, {},
       "invalid value '-1' for '--limit <LIMIT>': invalid digit found in string", nullptr,
       "zelt-agent tasks history [OPTIONS] <ID>"},
      {{"tasks", "history", "t1", "--limit", "-1"}, {},
       "a value is required for '--limit <LIMIT>' but none was supplied", nullptr,
       "zelt-agent tasks history [OPTIONS] <ID>"},
      {{"tasks", "history", "t1", "--limit", "99999999999999999999"}, {},
       "invalid value '99999999999999999999' for '--limit <LIMIT>': number too large to fit in target type", nullptr,
       "zelt-agent tasks history [OPTIONS] <ID>"},
      {{"config", "get"}, {}, "the following required arguments were not provided:\n  <KEY>", nullptr,
       "zelt-agent config get [OPTIONS] <KEY>"},
      {{"config", "set"}, {}, "the following required arguments were not provided:\n  <KEY>\n  <VALUE>", nullptr,
       "zelt-agent config set [OPTIONS] <KEY> <VALUE>"},
      {{"account", "login"}, {},
       "the following required arguments were not provided:\n  --account <ACCOUNT>\n  --token <TOKEN>", nullptr,
       "zelt-agent account login [OPTIONS]"},
      {{"self-update", "https://x/y", "--download-only"}, {},
       "the following required arguments were not provided:\n  --sha256 <SHA256>", nullptr,
       "zelt-agent self-update [OPTIONS] <URL>"},
      {{"ai", "-m", "\xff"}, {}, "invalid UTF-8 was detected in one or more arguments", nullptr,
       "zelt-agent ai [OPTIONS]"},
      {{"ping", "--self-evolution-gate"}, {}, "unexpected argument '--self-evolution-gate' found",
       "to pass '--self-evolution-gate' as a value, use '-- --self-evolution-gate'", "zelt-agent ping [OPTIONS]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseExit exit = exited(c.args, c.env);
    EXPECT_EQ(exit.exit_code, 2);
    EXPECT_EQ(exit.stream, OutputStream::kStderr);
    std::string expected = std::string("error: ") + c.message + "\n";
    if (c.tip) expected += std::string("\n  tip: ") + c.tip + "\n";
    expected += std::string("\nUsage: ") + c.usage + "\n\nFor more information, try '--help'.\n";
    EXPECT_EQ(exit.text, expected);
  }
}

TEST(ParseErrorTest, StylesOnlyForATerminal) {
  const CommandSpec root = build_cli_command(fake_env({}));
  ParseOptions options;
  options.style_stderr = true;
  const std::vector<std::string> args{"sevre"};
  auto r = parse_command_line(root, args, options);
  ASSERT_TRUE(std::holds_alternative<ParseExit>(r));
  EXPECT_THAT(std::get<ParseExit>(r).text, ::testing::StartsWith("\x1b["));
  EXPECT_THAT(exited(args).text, ::testing::Not(::testing::HasSubstr("\x1b")));
}

TEST(ParseServeTest, ResolvesCommandLineThenEnvironmentThenDefault) {
  const Serve plain = as<Serve>(parsed({"serve"}));
  EXPECT_EQ(plain.bind, "127.0.0.1:9876");
  EXPECT_EQ(plain.token, "");
  EXPECT_EQ(plain.admin_token, "");
  EXPECT_FALSE(plain.tls_cert || plain.tls_key || plain.tls_client_ca);
  EXPECT_FALSE(plain.no_tls || plain.no_openai_gateway || plain.detach);

  const Env env{{"ZELT_AGENT_BIND", "0.0.0.0:9000"}, {"ZELT_AGENT_TOKEN", "t"}, {"ZELT_AGENT_TLS_KEY", "k.pem"}};
  const Serve from_env = as<Serve>(parsed({"serve"}, env));
  EXPECT_EQ(from_env.bind, "0.0.0.0:9000");
  EXPECT_EQ(from_env.token, "t");
  EXPECT_EQ(from_env.tls_key, std::filesystem::path("k.pem"));
  EXPECT_FALSE(from_env.tls_cert);

  EXPECT_EQ(as<Serve>(parsed({"serve", "--bind", "127.0.0.1:1"}, env)).bind, "127.0.0.1:1");
  EXPECT_EQ(as<Serve>(parsed({"serve", "--bind=127.0.0.1:2"}, env)).bind, "127.0.0.1:2");
  EXPECT_EQ(as<Serve>(parsed({"serve"}, {{"ZELT_AGENT_BIND", ""}})).bind, "");
  EXPECT_EQ(as<Install>(parsed({"install"}, env)).bind, "0.0.0.0:9000");

  // A certificate without a key parses; the pair is checked when the command runs.
  const Serve cert_only = as<Serve>(parsed({"serve", "--tls-cert", "c.pem", "--detach"}));
  EXPECT_EQ(cert_only.tls_cert, std::filesystem::path("c.pem"));
  EXPECT_FALSE(cert_only.tls_key);
  EXPECT_TRUE(cert_only.detach);
  // Paths are raw bytes and need not be UTF-8.
  EXPECT_EQ(as<Serve>(parsed({"serve", "--tls-cert", "\xff.pem"})).tls_cert, std::filesystem::path("\xff.pem"));
}

TEST(ParseChatTest, AliasesShortOptionsAndDefaults) {
  const Ai ai = as<Ai>(parsed({"code", "-m", "hi", "-y", "--model", "m1", "--org", "t1"}));
  EXPECT_EQ(ai.message, "hi");
  EXPECT_TRUE(ai.yes);
  EXPECT_EQ(ai.agent, "assistant");
  EXPECT_EQ(ai.model, "m1");
  EXPECT_EQ(ai.org, "t1");
  EXPECT_FALSE(ai.resume);
  EXPECT_EQ(as<Ai>(parsed({"ai", "-ym", "x"})).message, "x");
  EXPECT_EQ(as<Ai>(parsed({"ai", "--message=", "--agent", "coder"})).message, "");
  EXPECT_EQ(as<Sessions>(parsed({"sessions"})).agent, "assistant");

  const Resume last = as<Resume>(parsed({"resume", "last", "--tui"}));
  EXPECT_EQ(last.id, "last");
  EXPECT_TRUE(last.tui);
  EXPECT_EQ(last.agent, "assistant");
  EXPECT_FALSE(as<Resume>(parsed({"resume"})).id);
  // After "--" a word that looks like an option is a value.
  EXPECT_EQ(as<Resume>(parsed({"resume", "--", "-odd-id"})).id, "-odd-id");
}

TEST(ParseConfigTest, NestedRecordsAndInit) {
  const auto set = std::get<ConfigCommand::Set>(as<Config>(parsed({"config", "set", "memory.enabled", "true"})).command.command);
  EXPECT_EQ(set.key, "memory.enabled");
  EXPECT_EQ(set.value, "true");
  EXPECT_FALSE(set.project);
  EXPECT_TRUE(std::get<ConfigCommand::Get>(as<Config>(parsed({"config", "get", "k", "--project"})).command.command).project);
  EXPECT_TRUE(std::holds_alternative<ConfigCommand::Doctor>(as<Config>(parsed({"config", "doctor"})).command.command));
  EXPECT_TRUE(std::get<MemoryCommand::Dream>(as<Memory>(parsed({"memory", "dream", "--force"})).command.command).force);

  // init reads no environment variable, and `setup` is the same command.
  const Init init = as<Init>(parsed({"setup", "--tls", "--no-tls"}, {{"ZELT_AGENT_BIND", "0.0.0.0:1"}}));
  EXPECT_FALSE(init.bind);
  EXPECT_TRUE(init.tls);
  EXPECT_TRUE(init.no_tls);
  EXPECT_FALSE(init.interactive);
}

TEST(ParseAccountTest, BindingsAndDefaults) {
  const Env env{{"ZELT_MARKET_ACCOUNT", "me@example.com"}, {"ZELT_MARKET_TOKEN", "zss_1"}};
  const auto login = std::get<AccountCommand::Login>(as<Account>(parsed({"account", "login"}, env)).command.command);
  EXPECT_EQ(login.account, "me@example.com");
  EXPECT_EQ(login.token, "zss_1");
  EXPECT_EQ(login.url, "https://account.zelt-agent.invalid");
  // An empty variable satisfies a required option with the empty text.
  EXPECT_EQ(std::get<AccountCommand::Login>(
                as<Account>(parsed({"account", "login"}, {{"ZELT_MARKET_ACCOUNT", ""}, {"ZELT_MARKET_TOKEN", ""}}))
                    .command.command)
                .account,
            "");
  const Env url{{"ZELT_MARKET_URL", "https://acct.test"}};
  EXPECT_EQ(std::get<AccountCommand::Device>(as<Account>(parsed({"account", "device"}, url)).command.command).url,
            "https://acct.test");
  EXPECT_EQ(std::get<AccountCommand::Logout>(
                as<Account>(parsed({"account", "logout", "--url", "https://other.test"}, url)).command.command)
                .url,
            "https://other.test");
  EXPECT_EQ(std::get<AccountCommand::Managed>(as<Account>(parsed({"account", "managed"})).command.command).action,
            "status");
  EXPECT_EQ(std::get<AccountCommand::Managed>(as<Account>(parsed({"account", "managed", "anything"})).command.command)
                .action,
            "anything");
}

TEST(ParseRemoteTest, OptionalSubcommandsAndValues) {
  EXPECT_FALSE(as<Pair>(parsed({"pairing"})).command);
  EXPECT_FALSE(as<Skills>(parsed({"skills"})).command);
  EXPECT_FALSE(as<Tools>(parsed({"tools"})).command);
  EXPECT_FALSE(as<Tasks>(parsed({"tasks"})).command);
  EXPECT_FALSE(as<Update>(parsed({"update"})).command);
  EXPECT_TRUE(std::holds_alternative<Channels>(parsed({"channel"}).command));

  EXPECT_EQ(std::get<PairCommand::Approve>(as<Pair>(parsed({"pair", "approve", "telegram:1, telegram:2"})).command->command).id,
            "telegram:1, telegram:2");
  const auto toggle = std::get<SkillsCommand::Toggle>(
      as<Skills>(parsed({"skills", "toggle", "my-skill", "--enable", "--disable"})).command->command);
  EXPECT_TRUE(toggle.enable && toggle.disable);

  const auto grant = std::get<ToolsCommand::Grant>(
      as<Tools>(parsed({"tools", "grant", "read_file", "--ttl-days", "+30", "--skip-confirm"})).command->command);
  EXPECT_EQ(grant.ttl_days, 30u);
  EXPECT_TRUE(grant.skip_confirm);
  EXPECT_EQ(std::get<ToolsCommand::Grant>(as<Tools>(parsed({"tools", "grant", "x", "--ttl-days", "4294967295"})).command->command)
                .ttl_days,
            4294967295u);
  EXPECT_FALSE(std::get<ToolsCommand::Grant>(as<Tools>(parsed({"tools", "grant", "x"})).command->command).ttl_days);
  EXPECT_EQ(std::get<ToolsCommand::List>(as<Tools>(parsed({"tools", "list", "--tier", "everything"})).command->command).tier,
            "everything");

  const Conversations both = as<Conversations>(parsed({"conversations", "--agent", "coder", "--delete", "c1"}));
  EXPECT_EQ(both.agent, "coder");
  EXPECT_EQ(both.delete_, "c1");
  EXPECT_EQ(as<Conversations>(parsed({"conversations"})).agent, "assistant");
}

TEST(ParseAdminTest, NumbersListsAndFlags) {
  const auto history = [](std::vector<std::string> args) {
    return std::get<TasksCommand::History>(as<Tasks>(parsed(std::move(args))).command->command).limit;
  };
  EXPECT_EQ(history({"tasks", "history", "t1"}), 50u);
  EXPECT_EQ(history({"tasks", "history", "t1", "--limit", "+7"}), 7u);
  EXPECT_EQ(history({"tasks", "history", "t1", "--limit=18446744073709551615"}), 18446744073709551615u);

  const auto generate = std::get<KeysCommand::Generate>(
      as<Keys>(parsed({"keys", "generate", "--host", "b", "--host", "a", "--host", "b", "--tokens-only", "--tls-only"}))
          .command.command);
  EXPECT_EQ(generate.hosts, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_TRUE(generate.tokens_only && generate.tls_only);
  EXPECT_FALSE(generate.dir);
  EXPECT_TRUE(std::get<KeysCommand::Generate>(as<Keys>(parsed({"keys", "generate"})).command.command).hosts.empty());

  const SelfUpdate update = as<SelfUpdate>(parsed({"self-update", "https://x/y", "--sha256", "ab", "--download-only"}));
  EXPECT_EQ(update.url, "https://x/y");
  EXPECT_EQ(update.sha256, "ab");
  EXPECT_TRUE(update.download_only);
  EXPECT_EQ(std::get<UpdateCommand::SetManifest>(as<Update>(parsed({"update", "set-manifest", " https://m "})).command->command).url,
            " https://m ");
}

TEST(ParseControlTest, QuitKeepsItsGuiDefault) {
  const Quit quit = as<Quit>(parsed({"exit", "--serve-only"}));
  EXPECT_TRUE(quit.gui);
  EXPECT_TRUE(quit.serve_only);
  EXPECT_TRUE(as<Quit>(parsed({"quit"})).gui);
  EXPECT_TRUE(std::holds_alternative<QuitGui>(parsed({"stop-gui"}).command));
  EXPECT_TRUE(as<Panel>(parsed({"gui", "--detach"})).detach);
  EXPECT_EQ(as<Restart>(parsed({"restart", "--bind", "127.0.0.1:1"})).bind, "127.0.0.1:1");
  const Logs logs = as<Logs>(parsed({"logs", "--open", "--tail", "--chat"}));
  EXPECT_TRUE(logs.open && logs.tail && logs.chat);
}

TEST(ParseOrgTest, ReadsEverySubcommand) {
  const auto org = [](std::vector<std::string> args) { return as<Org>(parsed(std::move(args))).command.command; };
  const auto create = std::get<OrgCommand::Create>(
      org({"org", "create", "t1", "", "--template", "开发", "--members", "a, b", "--project", "/p", "--json"}));
  EXPECT_EQ(create.id, "t1");
  EXPECT_EQ(create.name, "");
  EXPECT_EQ(create.template_, "开发");
  EXPECT_EQ(create.members, "a, b");
  EXPECT_EQ(create.project, std::filesystem::path("/p"));
  EXPECT_TRUE(create.json);
  const auto probe = std::get<OrgCommand::SecondmateProbe>(org({"org", "secondmate-probe", "t1", "sm1"}));
  EXPECT_EQ(probe.org, "t1");
  EXPECT_EQ(probe.secondmate_id, "sm1");
  const auto del = std::get<OrgCommand::Delete>(org({"org", "delete", "t1", "--yes"}));
  EXPECT_TRUE(del.yes);
  EXPECT_FALSE(del.force);
  EXPECT_TRUE(std::holds_alternative<OrgCommand::List>(org({"org", "list"})));
  EXPECT_EQ(std::get<OrgCommand::Update>(org({"org", "update", "t1", "--name", "N"})).name, "N");
  EXPECT_EQ(exited({"org", "show"}).text.substr(0, 61),
            "error: the following required arguments were not provided:\n  ");
}

// The conversion guards the agreement between the tree and the record.
TEST(ConversionTest, FailsWithTheConversionTexts) {
  ParsedCommand root;
  root.name = "zelt-agent";
  EXPECT_EQ(parse_cli_matches(root).error().message, "a subcommand is required but one was not provided");

  root.subcommand = std::make_unique<ParsedCommand>();
  root.subcommand->name = "bogus";
  EXPECT_EQ(parse_cli_matches(root).error().message, "the subcommand 'bogus' wasn't recognized");

  root.subcommand->name = "serve";
  EXPECT_EQ(parse_cli_matches(root).error().message, "the following required argument was not provided: bind");

  root.subcommand->name = "org";
  EXPECT_EQ(parse_cli_matches(root).error().message, "a subcommand is required but one was not provided");
  root.subcommand->subcommand = std::make_unique<ParsedCommand>();
  root.subcommand->subcommand->name = "archive";
  EXPECT_EQ(parse_cli_matches(root).error().message, "the subcommand 'archive' wasn't recognized");
  root.subcommand->subcommand->name = "show";
  EXPECT_EQ(parse_cli_matches(root).error().message, "the following required argument was not provided: id");

  const ParseExit exit = conversion_error("the subcommand 'bogus' wasn't recognized", false);
  EXPECT_EQ(exit.exit_code, 2);
  EXPECT_EQ(exit.stream, OutputStream::kStderr);
  EXPECT_EQ(exit.text, "error: the subcommand 'bogus' wasn't recognized\n");
}

}  // namespace
}  // namespace zelt::cli
