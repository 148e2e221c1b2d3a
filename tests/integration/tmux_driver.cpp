#include "tests/integration/tmux_driver.hpp"

#include <stdexcept>
#include <thread>

namespace zelt::testing {

namespace {

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

TmuxDriver::TmuxDriver(const std::string& command, const std::map<std::string, std::string>& env,
                       const std::filesystem::path& cwd, int width, int height)
    : socket_(dir_.path() / "tmux.sock") {
  std::string line = "cd " + shell_quoted(cwd.string()) + " && exec env";
  for (const auto& [k, v] : env) line += " " + shell_quoted(k + "=" + v);
  line += " /bin/sh -c " + shell_quoted(command);
  RunResult started = tmux({"start-server", ";", "set", "-s", "extended-keys", "on", ";", "set", "-g",
                            "remain-on-exit", "on", ";", "new-session", "-d", "-x", std::to_string(width), "-y",
                            std::to_string(height), line});
  if (started.exit_code != 0) throw std::runtime_error("tmux failed: " + started.err);
}

TmuxDriver::~TmuxDriver() { (void)tmux({"kill-server"}); }

RunResult TmuxDriver::tmux(std::vector<std::string> args) {
  args.insert(args.begin(), {"-S", socket_.string(), "-f", "/dev/null"});
  return run_program("/usr/bin/tmux", args, {{"TMUX", ""}});
}

void TmuxDriver::keys(const std::vector<std::string>& names) {
  std::vector<std::string> args = {"send-keys"};
  args.insert(args.end(), names.begin(), names.end());
  (void)tmux(args);
}

void TmuxDriver::type(std::string_view text) { (void)tmux({"send-keys", "-l", std::string(text)}); }

bool TmuxDriver::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() <= deadline) {
    if (format("#{pane_dead}") == "1\n") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string TmuxDriver::format(const std::string& text) { return tmux({"display-message", "-p", text}).out; }

std::string TmuxDriver::screen() { return tmux({"capture-pane", "-p"}).out; }

bool TmuxDriver::wait_for(std::string_view text, std::string* last, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string shown;
  while (true) {
    shown = screen();
    if (shown.find(text) != std::string::npos) return true;
    if (std::chrono::steady_clock::now() > deadline) break;
    // The program draws on its own schedule; look again shortly.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (last) *last = shown;
  return false;
}

}  // namespace zelt::testing
