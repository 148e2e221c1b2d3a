// The project's git remotes: checking a remote address typed by the model or returned by a
// forge, reading a remote's address, and adding or changing it by running git in the project
// folder. Nothing here pushes, fetches or contacts a remote, and nothing logs. Remote names and
// addresses come from outside: a name beginning with "-" is refused, and "--" stands before the
// name and the address in git's arguments, so neither can become an option. Any thread; each call
// runs its own git and waits for it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelt::git {

namespace git_run {
struct Failed {  // git ended with a non-zero code: its standard error, else its standard output
  std::string text;
};
struct NotStarted {  // git could not be started: the system's text
  std::string text;
};
struct Succeeded {  // its standard output, else its standard error
  std::string text;
};
}  // namespace git_run
using GitRunOutcome = std::variant<git_run::Failed, git_run::NotStarted, git_run::Succeeded>;

enum class RemoteChange { Added, Updated, Unchanged };
enum class RemoteUrlProblem { Empty, HasWhitespace, Unrecognised };

// A failed change: git's refusal or the failure to start it.
using RemoteFailure = std::variant<git_run::Failed, git_run::NotStarted>;

// Runs git with exactly `args` in `folder` (its working directory), without a console window;
// both streams decoded with `decode_process_output`, untrimmed. `program` is git from the search
// path, or another one a test names.
GitRunOutcome run_git_command(const std::filesystem::path& folder, const std::vector<std::string>& args,
                              std::string_view program = "git");

// The trimmed address of remote `name`, nothing on any failure or an empty answer.
std::optional<std::string> get_remote_url(const std::filesystem::path& folder, std::string_view name);

// Adds remote `name` with the trimmed `url`, changes it, or leaves it when it already has it.
std::expected<RemoteChange, RemoteFailure> set_remote_url(const std::filesystem::path& folder, std::string_view name,
                                                          std::string_view url);

// The trimmed address, or why it cannot be a remote: blank, white space or a control character
// inside, or not an address `parse_remote_url` reads.
std::expected<std::string, RemoteUrlProblem> check_remote_url(std::string_view text);

}  // namespace zelt::git
