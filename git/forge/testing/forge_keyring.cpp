#include "git/forge/testing/forge_keyring.hpp"

#include <filesystem>
#include <memory>

#include "base/testing/private_session_bus.hpp"
#include "git/git_settings.hpp"

namespace zelt::git::testing {
namespace {

struct Keyring {
  zelt::testing::PrivateBus bus;
  std::unique_ptr<zelt::testing::BusAddress> address;
  std::unique_ptr<platform::CredentialStore> store;

  Keyring() {
    if (!bus.listening()) return;
    address = std::make_unique<zelt::testing::BusAddress>(bus.address().c_str());
    if (bus.start_answering_keyring()) store = platform::make_secret_service_store(std::chrono::seconds(10));
  }
};

// Destroyed at exit, which ends the two daemons (they hold the test's output streams open).
Keyring* keyring() {
  static const std::unique_ptr<Keyring> made =
      std::filesystem::exists("/usr/bin/gnome-keyring-daemon") ? std::make_unique<Keyring>() : nullptr;
  return made.get();
}

}  // namespace

platform::CredentialStore* forge_keyring() { return keyring() != nullptr ? keyring()->store.get() : nullptr; }

bool put_forge_secret(std::string_view entry, std::string_view secret) {
  platform::CredentialStore* store = forge_keyring();
  return store != nullptr && store->set_secret(kForgeSecretService, entry, secret).has_value();
}

std::string forge_keyring_bus_address() { return keyring() != nullptr ? keyring()->bus.address() : std::string(); }

}  // namespace zelt::git::testing
