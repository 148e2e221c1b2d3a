// The operating system's credential store: secret texts that the user's desktop session keeps
// under a service name and an account name (the master key of the secret guard, forge
// credentials). On Linux this is the Secret Service of the session bus (the desktop keyring),
// reached through libsecret, which is opened on the store's first use (a machine without it has
// no store; a run that never asks pays nothing for it). Where no Secret Service answers, the store says it is unavailable
// and callers fall back to their own means; it never waits longer than its time limit, so a
// session without a keyring (a server, a test) is not held up.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::platform {

enum class CredentialFailure {
  NotFound,     // the store answered: there is no such entry
  Unavailable,  // no store answers in this session
  Failed,       // the store answered with an error, or did not answer in time
};

struct CredentialError {
  CredentialFailure failure = CredentialFailure::Failed;
  std::string message;
};

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Whether a store answers in this session. The first call may take up to the time limit;
  // later calls give the remembered answer.
  virtual bool available() = 0;

  // The secret of the entry (service, account). NotFound when the store has no such entry.
  virtual std::expected<std::string, CredentialError> get_secret(std::string_view service,
                                                                 std::string_view account) = 0;

  // Creates or replaces the entry's secret.
  virtual std::expected<void, CredentialError> set_secret(std::string_view service,
                                                          std::string_view account,
                                                          std::string_view secret) = 0;
};

// The session's Secret Service. Its availability check needs DBUS_SESSION_BUS_ADDRESS to name a
// bus (no bus is ever started for it) on which the name "org.freedesktop.secrets" is owned or
// can be activated; every bus call is cancelled after `time_limit`, and a call cut off that way
// (a hung service, an unlock prompt nobody answers) makes the store unavailable from then on.
// The bus going away later never ends the process.
std::unique_ptr<CredentialStore> make_secret_service_store(std::chrono::milliseconds time_limit);

// The process's credential store (a Secret Service store with a time limit of a few seconds),
// created on first use and never destroyed. Any thread; calls are serialised inside.
CredentialStore& system_credential_store();

}  // namespace zelt::platform
