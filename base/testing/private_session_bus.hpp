// Test helper: a private session bus (dbus-daemon in a temporary folder, no services to
// activate), optionally with the desktop keyring daemon on it as the Secret Service with a fresh,
// unlocked login keyring, and the bus address set for a scope. For the credential store's tests
// and those of its users; the program under test reaches the keyring through the bus address in
// its environment. Header-only; tests only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/platform/child_process.hpp"
#include "base/platform/credential_store.hpp"

extern char** environ;

namespace zelt::testing {

using namespace std::chrono_literals;
using platform::ChildLaunch;
using platform::ChildProcess;
using platform::UniqueFd;

class BusAddress {
 public:
  explicit BusAddress(const char* value) {
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) old_ = old;
    if (value) ::setenv("DBUS_SESSION_BUS_ADDRESS", value, 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ~BusAddress() {
    if (old_) ::setenv("DBUS_SESSION_BUS_ADDRESS", old_->c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

 private:
  std::optional<std::string> old_;
};

// A private session bus of its own (no services to activate) in a temporary folder, optionally
// with a Secret Service (the desktop keyring daemon) on it.
class PrivateBus {
 public:
  PrivateBus() {
    char pattern[] = "/tmp/zelt-bus-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    dir_ = pattern;
    address_ = "unix:path=" + (dir_ / "bus").string();
    std::ofstream(dir_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>" << address_ << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    ChildLaunch launch;
    launch.program = "/usr/bin/dbus-daemon";
    launch.argv = {"dbus-daemon", "--nofork", "--config-file=" + (dir_ / "bus.conf").string()};
    launch.environment = environment({});
    launch.stderr_fd = open_null();  // it complains about the file limit it may not raise
    daemon_ = spawn(launch);
    ::close(launch.stderr_fd);
    // The socket appears once the bus listens.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir_ / "bus"); ++i) std::this_thread::sleep_for(10ms);
  }
  ~PrivateBus() {
    if (keyring_) keyring_->send_signal(SIGKILL);
    if (daemon_) daemon_->send_signal(SIGTERM);
    keyring_.reset();
    daemon_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Freezes the keyring daemon: it keeps its name on the bus but answers nothing.
  void freeze_keyring() {
    if (keyring_) keyring_->send_signal(SIGSTOP);
  }

  // Starts the keyring daemon and waits (bounded) until it answers as the Secret Service; the bus
  // address must be set for this process (BusAddress).
  bool start_answering_keyring() {
    if (!start_keyring()) return false;
    for (int i = 0; i < 100; ++i) {
      if (platform::make_secret_service_store(1s)->available()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  bool listening() const { return daemon_ && std::filesystem::exists(dir_ / "bus"); }
  const std::string& address() const { return address_; }

  // Starts the keyring daemon with a fresh, unlocked login keyring in the bus's folder.
  bool start_keyring() {
    auto input = platform::make_pipe();
    if (!input) return false;
    ChildLaunch launch;
    launch.program = "/usr/bin/gnome-keyring-daemon";
    launch.argv = {"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"};
    launch.environment = environment({"DBUS_SESSION_BUS_ADDRESS=" + address_, "HOME=" + dir_.string(),
                                      "XDG_RUNTIME_DIR=" + dir_.string(), "XDG_DATA_HOME=" + (dir_ / "data").string()});
    launch.stdin_fd = input->read_end.get();
    launch.stdout_fd = open_null();
    launch.stderr_fd = launch.stdout_fd;
    keyring_ = spawn(launch);
    ::close(launch.stdout_fd);
    input->read_end.reset();
    (void)platform::write_without_sigpipe(input->write_end.get(), "test-password\n");
    input->write_end.reset();
    return keyring_.has_value();
  }

 private:
  static int open_null() {
    auto fd = platform::above_standard_streams(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
    return fd ? fd->release() : -1;
  }
  static std::vector<std::string> environment(std::vector<std::string> overrides) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      const auto name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const auto& o : overrides) replaced = replaced || o.starts_with(name);
      if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), overrides.begin(), overrides.end());
    return env;
  }
  static std::optional<ChildProcess> spawn(const ChildLaunch& launch) {
    auto child = ChildProcess::spawn(launch);
    if (!child) return std::nullopt;
    return std::move(*child);
  }

  std::filesystem::path dir_;
  std::string address_;
  std::optional<ChildProcess> daemon_;
  std::optional<ChildProcess> keyring_;
};

}  // namespace zelt::testing
