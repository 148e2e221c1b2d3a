#include "base/process_command.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/process.hpp"
#include "base/program_lookup.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {

namespace fs = std::filesystem;

// Independent of the code under test: Base64 back to bytes, UTF-16LE back to UTF-8.
std::string decode_powershell_script(std::string_view base64) {
  static const std::string kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned bits = 0;
  int count = 0;
  for (char c : base64) {
    if (c == '=') break;
    auto v = kAlphabet.find(c);
    EXPECT_NE(v, std::string::npos) << "not Base64: " << c;
    bits = (bits << 6) | static_cast<unsigned>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < units.size())
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
    if (cp < 0x80) {
      text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      text += static_cast<char>(0xC0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      text += static_cast<char>(0xE0 | (cp >> 12));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (cp >> 18));
      text += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return text;
}

fs::path executable(const fs::path& p, std::string_view body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << body;
  ::chmod(p.c_str(), 0755);
  return p;
}

// A search path of the fixture's own, with a home folder of its own, so that only the fake
// programs placed here can be found.
class ProcessCommandTest : public ::testing::Test {
 protected:
  fs::path bin() const { return tmp_ / "bin"; }

  testing::ScopedTempDir tmp_;
  testing::ScopedEnv home_{"HOME", (tmp_ / "home").string()};
  testing::ScopedEnv path_{"PATH", (tmp_ / "bin").string()};
  testing::ScopedEnv pathext_{"PATHEXT", std::nullopt};
};

TEST_F(ProcessCommandTest, EncodedScriptIsUtf16LittleEndianBase64) {
  EXPECT_EQ(encode_powershell_script("Get-Date"), "RwBlAHQALQBEAGEAdABlAA==");
  EXPECT_EQ(encode_powershell_script("Write-Output \"\xF0\x9F\x98\x80 ok\""),
            "VwByAGkAdABlAC0ATwB1AHQAcAB1AHQAIAAiAD3YAN4gAG8AawAiAA==");
  EXPECT_EQ(encode_powershell_script(""), "");
}

TEST_F(ProcessCommandTest, PowerShellCallsBecomeEncodedCommands) {
  const std::string pwsh = executable(bin() / "pwsh", "#!/bin/sh\n").string();
  const struct {
    const char* line;
    std::vector<std::string> kept;  // tokens before -c
    const char* script;
  } cases[] = {
      {"pwsh -c Get-Date", {}, "Get-Date"},
      {"POWERSHELL.EXE -COMMAND 'Get-ChildItem /tmp'", {}, "Get-ChildItem /tmp"},
      {"\"pwsh\" -c Get-Date", {}, "Get-Date"},
      {"  \tpwsh.exe\t-Command \"Get-Date\"", {}, "Get-Date"},
      {"pwsh -NoLogo -ExecutionPolicy Bypass -c Get-Date", {"-NoLogo", "-ExecutionPolicy", "Bypass"}, "Get-Date"},
      {"pwsh -c 'x' ", {}, "'x' "},  // the last character is the blank: the quotes stay
      {"pwsh -WorkingDirectory \"/my dir\" -c ls", {"-WorkingDirectory", "\"/my dir\""}, "ls"},
      {"pwsh -c Write-Output a  b; -c again", {}, "Write-Output a  b; -c again"},
      {"pwsh -File 'a b.ps1' -c \xE4\xBD\xA0\xE5\xA5\xBD", {"-File", "'a b.ps1'"}, "\xE4\xBD\xA0\xE5\xA5\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ProcessCommand command = powershell_encoded_command(c.line);
    EXPECT_EQ(command.program, pwsh);
    EXPECT_EQ(command.creation_flags, kCreateNoWindow);
    std::vector<std::string> expected = c.kept;
    expected.insert(expected.end(), {"-NoProfile", "-NonInteractive", "-EncodedCommand"});
    ASSERT_EQ(command.arguments.size(), expected.size() + 1);
    EXPECT_EQ(std::vector<std::string>(command.arguments.begin(), command.arguments.end() - 1), expected);
    EXPECT_EQ(decode_powershell_script(command.arguments.back()), c.script);
  }
}

TEST_F(ProcessCommandTest, OtherLinesGoToTheCommandShellUnchanged) {
  executable(bin() / "pwsh", "#!/bin/sh\n");
  for (const char* line : {"pwsh script.ps1", "pwsh -File a.ps1", "pwsh -c", "pwsh -c ''", "pwsh -c   ",
                           "pwsh", "/usr/bin/pwsh -c Get-Date", "pwshx -c Get-Date", "  echo a && echo b | wc",
                           "pwsh \"-c\" Get-Date"}) {
    SCOPED_TRACE(line);
    ProcessCommand command = powershell_encoded_command(line);
    EXPECT_EQ(command.program, "/bin/sh");
    EXPECT_EQ(command.arguments, (std::vector<std::string>{"-c", line}));
    EXPECT_EQ(command.creation_flags, kCreateNoWindow);
  }
}

TEST_F(ProcessCommandTest, PowerShellNotInstalledKeepsTheNameAndFailsToStart) {
  ProcessCommand command = powershell_encoded_command("PowerShell.exe -c Get-Date");
  EXPECT_EQ(command.program, "PowerShell.exe");
  auto started = Process::start(command);
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().message, "PowerShell.exe: program not found");
}

TEST_F(ProcessCommandTest, PowerShellReceivesItsArgumentsInOrder) {
  // A stand-in pwsh that prints its arguments one per line.
  executable(bin() / "pwsh", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
  auto run = run_captured(powershell_encoded_command("pwsh -NoLogo -c Get-Date"));
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->out, "-NoLogo\n-NoProfile\n-NonInteractive\n-EncodedCommand\nRwBlAHQALQBEAGEAdABlAA==\n");
}

TEST_F(ProcessCommandTest, CommandShellInterpretsTheLine) {
  ProcessCommand command = cmd_command("echo a && echo b | tr a-z A-Z; echo \"$ZELT_PROBE\"");
  EXPECT_EQ(command.program, "/bin/sh");
  command.env("ZELT_PROBE", "from env");
  // The shell finds tr only through the tool folders that the augmented search path adds.
  command.env("PATH", augmented_search_path());
  auto run = run_captured(command);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_EQ(run->out, "a\nB\nfrom env\n");
}

TEST_F(ProcessCommandTest, HiddenCommandResolvesOrKeepsTheName) {
  const std::string tool = executable(bin() / "zelt-tool", "#!/bin/sh\n").string();
  ProcessCommand expected;
  expected.program = tool;
  expected.creation_flags = kCreateNoWindow;
  EXPECT_EQ(hidden_command(" zelt-tool "), expected);
  EXPECT_EQ(hidden_command("zelt-missing").program, "zelt-missing");
  EXPECT_TRUE(hidden_command("zelt-missing").arguments.empty());
}

TEST_F(ProcessCommandTest, ShellOpenPassesTheTargetAsOneArgument) {
  // A stand-in xdg-open that records each argument it gets, NUL-terminated.
  const fs::path record = tmp_ / "argv";
  executable(bin() / "xdg-open", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + record.string() + "'\n");
  const fs::path planted = tmp_ / "pwned";
  const std::string target = "https://example.com/a b?x=1&y=$(touch " + planted.string() +
                             ")`touch " + planted.string() + "`;\"' | rm -rf ~";

  ProcessCommand command = open_with_shell_start(target);
  EXPECT_EQ(command.program, (bin() / "xdg-open").string());
  EXPECT_EQ(command.arguments, std::vector<std::string>{target});
  auto run = run_captured(command);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_TRUE(run->status.success());

  std::ifstream in(record, std::ios::binary);
  std::string recorded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(recorded, target + '\0');
  EXPECT_FALSE(fs::exists(planted));
}

TEST(CommandLineTextTest, QuotesForAPosixShell) {
  ProcessCommand command;
  command.program = "/usr/bin/git";
  command.arg("commit").arg("-m").arg("it's done").arg("").arg("a=b,c");
  EXPECT_EQ(command_line_text(command), "/usr/bin/git commit -m 'it'\\''s done' '' a=b,c");
}

}  // namespace
}  // namespace zelt::base
