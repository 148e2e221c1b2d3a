// A child process described but not yet started, and the builders of the system's usual children:
// a program without a console window (hidden_command), a command-shell line (cmd_command), a
// shell line that may be a PowerShell call handed over as an encoded script
// (powershell_encoded_command), and opening a file or an address with the application associated
// with it (open_with_shell_start). The caller adds arguments, environment, working folder and
// standard streams, then starts it with base/process.hpp. The builders never fail and keep no
// state; failures show only when the command is started.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::base {

// The creation flag every builder sets: the child gets no console window. On Linux the child runs
// in a session of its own, without a controlling terminal, and its process group is ended as a
// whole when the child is killed.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

// Where one standard stream of the child goes.
enum class StdioMode {
  Inherit,          // the system's own stream
  Null,             // the null device
  Pipe,             // a pipe whose other end the started Process holds
  File,             // `file`: read from for standard input; for the others created when
                    // missing and written at its end
  MergeWithStdout,  // standard error only: the same place as standard output
};

struct Stdio {
  StdioMode mode = StdioMode::Inherit;
  std::filesystem::path file;  // for File

  static Stdio inherit() { return {}; }
  static Stdio null() { return {.mode = StdioMode::Null, .file = {}}; }
  static Stdio pipe() { return {.mode = StdioMode::Pipe, .file = {}}; }
  static Stdio from_file(std::filesystem::path f) { return {.mode = StdioMode::File, .file = std::move(f)}; }
  static Stdio append_to(std::filesystem::path f) { return {.mode = StdioMode::File, .file = std::move(f)}; }
  static Stdio merge_with_stdout() { return {.mode = StdioMode::MergeWithStdout, .file = {}}; }
  bool operator==(const Stdio&) const = default;
};

// One change to the inherited environment: set `name` to `value`, or remove it (no value).
struct EnvironmentChange {
  std::string name;
  std::optional<std::string> value;
  bool operator==(const EnvironmentChange&) const = default;
};

struct ProcessCommand {
  // Full path, or a bare name that is looked up with augmented_path when the command starts.
  std::string program;
  // Each argument reaches the child as exactly one element of its argument vector, unchanged:
  // nothing is split, quoted or interpreted on the way. An argument holding a NUL character can't
  // be passed, and the start fails.
  std::vector<std::string> arguments;
  std::uint32_t creation_flags = 0;
  // The child's environment: the system's own (or an empty one when cleared) with the changes
  // applied in order.
  bool clear_environment = false;
  std::vector<EnvironmentChange> environment;
  std::optional<std::filesystem::path> working_dir;  // none: the system's current folder
  Stdio stdin_mode;
  Stdio stdout_mode;
  Stdio stderr_mode;
  // Killed when this process exits normally while its Process still owns it (see
  // platform::ChildLaunch::end_at_exit).
  bool end_at_exit = false;

  ProcessCommand& arg(std::string argument) {
    arguments.push_back(std::move(argument));
    return *this;
  }
  ProcessCommand& env(std::string name, std::string value) {
    environment.push_back({std::move(name), std::move(value)});
    return *this;
  }
  ProcessCommand& env_remove(std::string name) {
    environment.push_back({std::move(name), std::nullopt});
    return *this;
  }
  ProcessCommand& current_dir(std::filesystem::path folder) {
    working_dir = std::move(folder);
    return *this;
  }
  bool operator==(const ProcessCommand&) const = default;
};

// The program `program` (a name or a path) resolved with augmented_path, or the text as given when
// the lookup finds nothing; kCreateNoWindow; no arguments.
ProcessCommand hidden_command(std::string_view program);

// The command shell running `line`, unchanged and unescaped: the shell interprets it, operators
// such as && and | included. On Linux: /bin/sh with "-c" and the line; kCreateNoWindow.
ProcessCommand cmd_command(std::string_view line);

// Opens `target` (a path or an address) with its associated application. On Linux: `xdg-open`
// resolved with augmented_path (the bare name when not found), with the target as its single
// argument, so no character of the target is ever read by a shell; kCreateNoWindow.
ProcessCommand open_with_shell_start(std::string_view target);

// Runs `line` through PowerShell as an encoded command when it is a PowerShell call with a script:
// its first word (after leading white space, double quotes around it removed) is pwsh, pwsh.exe,
// powershell or powershell.exe in any ASCII case, and a later token is -c or -command (any ASCII
// case) followed by a non-empty script. The result then runs the PowerShell program (see
// platform/powershell.hpp; the name as written when none is found) with the tokens before -c,
// then -NoProfile, -NonInteractive, -EncodedCommand and encode_powershell_script of the script;
// kCreateNoWindow. Any other line gives cmd_command of the line, unchanged.
ProcessCommand powershell_encoded_command(std::string_view line);

// The script as PowerShell's -EncodedCommand takes it: UTF-16 little-endian code units (surrogate
// pairs beyond the Basic Multilingual Plane, no byte-order mark), then standard Base64 with "="
// padding. Invalid UTF-8 in `script` is encoded as U+FFFD.
std::string encode_powershell_script(std::string_view script);

// The command as one line for logs and messages: the program and arguments, each quoted for a
// POSIX shell where needed.
std::string command_line_text(const ProcessCommand& command);

// `text` in single quotes for a POSIX shell, each single quote inside written as '\''.
std::string sh_single_quote(std::string_view text);

}  // namespace zelt::base
