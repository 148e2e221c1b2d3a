#include "base/platform/file_dialog.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/platform/child_process.hpp"

extern char** environ;

namespace zelt::platform {

namespace {

constexpr std::string_view kFolderFailed = "无法打开文件夹选择框: ";
constexpr std::string_view kFileFailed = "无法打开文件选择框: ";

std::optional<std::string> program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const std::string candidate = fmt::format("{}/{}", dir.empty() ? "." : dir, name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Runs zenity with `argv` and gives the path it printed; nothing when cancelled (exit status 1).
Result<std::optional<std::string>> run_zenity(std::vector<std::string> argv, std::string_view prefix) {
  auto failure = [prefix](std::string_view reason) { return Error(fmt::format("{}{}", prefix, reason)); };
  const auto program = program_on_path("zenity");
  if (!program) return std::unexpected(failure("zenity 不在 PATH 中"));
  auto pipe = make_pipe();
  if (!pipe) return std::unexpected(failure(pipe.error().message()));
  ChildLaunch launch;
  launch.program = *program;
  launch.argv = std::move(argv);
  for (char** entry = environ; entry && *entry; ++entry) launch.environment.emplace_back(*entry);
  launch.stdout_fd = pipe->write_end.get();
  auto child = ChildProcess::spawn(launch);
  pipe->write_end.reset();
  if (!child) return std::unexpected(failure(child.error().message()));
  std::string output;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(pipe->read_end.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  auto ended = child->wait(std::nullopt);
  if (!ended) return std::unexpected(failure(ended.error().message()));
  const ChildExit exit = ended->value_or(ChildExit{});
  if (exit.code == 1) return std::optional<std::string>{};
  if (exit.code != 0) return std::unexpected(failure(exit.code ? fmt::format("exit code {}", *exit.code)
                                                               : fmt::format("signal {}", exit.signal.value_or(0))));
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  if (output.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(output)};
}

}  // namespace

Result<std::optional<std::string>> pick_folder() {
  return run_zenity({"zenity", "--file-selection", "--directory"}, kFolderFailed);
}

Result<std::optional<std::string>> pick_open_file() { return run_zenity({"zenity", "--file-selection"}, kFileFailed); }

Result<std::optional<std::string>> pick_save_file(const std::string& file_name) {
  return run_zenity({"zenity", "--file-selection", "--save", "--filename=" + file_name}, kFileFailed);
}

}  // namespace zelt::platform
