// Drives a program in a tmux pane for whole-program tests of the full-screen interface: its own
// tmux server on a socket in a temporary folder (no user configuration, extended keys on so that
// Ctrl+Enter reaches the program as a modified key), keys sent with send-keys and the screen read
// with capture-pane. The server is killed when the driver goes away.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/integration/harness.hpp"

namespace zelt::testing {

class TmuxDriver {
 public:
  // Starts `command` (run by /bin/sh -c) in a pane of `width` × `height` in `cwd`, with `env`
  // added to the environment. The pane stays after the command ends, so its last screen can be
  // read.
  TmuxDriver(const std::string& command, const std::map<std::string, std::string>& env,
             const std::filesystem::path& cwd, int width = 100, int height = 30);
  ~TmuxDriver();
  TmuxDriver(const TmuxDriver&) = delete;
  TmuxDriver& operator=(const TmuxDriver&) = delete;

  // Key names as tmux knows them ("C-Enter", "C-q", "PPage", "Escape").
  void keys(const std::vector<std::string>& names);
  // `text` typed as it is.
  void type(std::string_view text);
  // Waits until the program has ended (its pane is dead); false after `timeout`. (tmux fills in
  // the exit status only some time after the pane is marked dead, so it is not read here.)
  bool wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The pane's value of a tmux format ("#{alternate_on}"), with its line break.
  std::string format(const std::string& text);
  // The visible screen, one line per row.
  std::string screen();
  // Waits until the screen holds `text`; false, with the last screen in `last`, after `timeout`.
  bool wait_for(std::string_view text, std::string* last = nullptr,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  RunResult tmux(std::vector<std::string> args);
  TempDir dir_;
  std::filesystem::path socket_;
};

}  // namespace zelt::testing
