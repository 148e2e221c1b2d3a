// The tests' keyring for forge secrets: a private session bus with the desktop keyring daemon on
// it, started once per test process (a process reaches one session bus only) and set as the
// process's bus address, and a credential store over it. Tests only.
#pragma once

#include <string>
#include <string_view>

#include "base/platform/credential_store.hpp"

namespace zelt::git::testing {

// The store, or nullptr when no keyring could be started (the daemon is missing).
platform::CredentialStore* forge_keyring();

// Stores `secret` under the forge service; false when the store refused.
bool put_forge_secret(std::string_view entry, std::string_view secret);

// The bus address of the keyring, for a program started by the test.
std::string forge_keyring_bus_address();

}  // namespace zelt::git::testing
