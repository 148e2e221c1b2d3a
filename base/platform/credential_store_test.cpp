#include "base/platform/credential_store.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "base/testing/private_session_bus.hpp"

namespace zelt::platform {
namespace {

using namespace std::chrono_literals;

using zelt::testing::BusAddress;
using zelt::testing::PrivateBus;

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
