#include "base/platform/credential_store.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/platform/child_process.hpp"

extern char** environ;

namespace zelt::platform {
namespace {

using namespace std::chrono_literals;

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

  bool listening() const { return daemon_ && std::filesystem::exists(dir_ / "bus"); }
  const std::string& address() const { return address_; }

  // Starts the keyring daemon with a fresh, unlocked login keyring in the bus's folder.
  bool start_keyring() {
    auto input = make_pipe();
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
    (void)write_without_sigpipe(input->write_end.get(), "test-password\n");
    input->write_end.reset();
    return keyring_.has_value();
  }

 private:
  static int open_null() {
    auto fd = above_standard_streams(UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC)));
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

TEST(SecretServiceStore, IsUnavailableAtOnceWithoutABusOrService) {
  PrivateBus bus;
  ASSERT_TRUE(bus.listening());
  const std::string missing = "unix:path=/nonexistent/zelt/bus";
  const struct {
    const char* name;
    const char* address;
  } cases[] = {{"no address", nullptr},
               {"empty address", ""},
               {"address of nothing", missing.c_str()},
               {"autolaunch", "autolaunch:"},
               {"bus without a Secret Service", bus.address().c_str()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BusAddress address(c.address);
    const auto started = std::chrono::steady_clock::now();
    auto store = make_secret_service_store(3s);
    EXPECT_FALSE(store->available());
    const auto got = store->get_secret("zelt-agent", "master-key");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().failure, CredentialFailure::Unavailable);
    const auto set = store->set_secret("zelt-agent", "master-key", "x");
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().failure, CredentialFailure::Unavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
}

TEST(SecretServiceStore, KeepsSecretsInTheSessionKeyringAndGivesUpOnAHungOne) {
  if (!std::filesystem::exists("/usr/bin/gnome-keyring-daemon"))
    GTEST_SKIP() << "no Secret Service daemon installed";
  PrivateBus bus;
  ASSERT_TRUE(bus.listening());
  ASSERT_TRUE(bus.start_keyring());
  BusAddress address(bus.address().c_str());
  bool up = false;
  for (int i = 0; i < 100 && !up; ++i) {
    up = make_secret_service_store(1s)->available();
    if (!up) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(up) << "the keyring daemon did not take the Secret Service name";

  auto store = make_secret_service_store(10s);
  const auto before = store->get_secret("zelt-agent-test", "master-key");
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().failure, CredentialFailure::NotFound) << before.error().message;
  ASSERT_TRUE(store->set_secret("zelt-agent-test", "master-key", "c2VjcmV0")) ;
  EXPECT_EQ(store->get_secret("zelt-agent-test", "master-key"), "c2VjcmV0");
  ASSERT_TRUE(store->set_secret("zelt-agent-test", "master-key", "bmV3"));
  EXPECT_EQ(store->get_secret("zelt-agent-test", "master-key"), "bmV3");
  EXPECT_EQ(store->get_secret("zelt-agent-test", "other-account").error().failure, CredentialFailure::NotFound);

  // The service stops answering (an unlock prompt nobody answers would look the same): the call
  // is cut off at the time limit, and the store is given up for the rest of the process.
  auto impatient = make_secret_service_store(300ms);
  ASSERT_TRUE(impatient->available());
  bus.freeze_keyring();
  const auto started = std::chrono::steady_clock::now();
  const auto frozen = impatient->get_secret("zelt-agent-test", "master-key");
  ASSERT_FALSE(frozen);
  EXPECT_EQ(frozen.error().failure, CredentialFailure::Failed);
  EXPECT_EQ(frozen.error().message, "the Secret Service did not answer within 300 ms");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  const auto again = std::chrono::steady_clock::now();
  EXPECT_EQ(impatient->set_secret("zelt-agent-test", "master-key", "x").error().failure,
            CredentialFailure::Unavailable);
  EXPECT_FALSE(impatient->available());
  EXPECT_LT(std::chrono::steady_clock::now() - again, 100ms) << "later calls do not wait again";
}

}  // namespace
}  // namespace zelt::platform
