// The `account` commands: connect this installation to the user's account at the account service
// of the managed model service (a login with an e-mail and a session token, or a device code the
// user approves in a browser), log out, and switch the managed quota on or off. The account
// session and an anonymous terminal's credentials are kept in `session.json` and `terminal.json`
// of the account folder: pretty JSON with sorted keys and no final line break, mode 0600 in a
// folder of mode 0700, written atomically. Tokens are never printed or logged; requests carrying
// one go to the given address only (no redirect followed).
//
// The handlers run on the main thread, print as they go and return the one error text for the
// command line to report; files written before a failure stay.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.hpp"

namespace zelt::provider {
class ManagedAi;
}

namespace zelt::commands {

// What the account commands read of the world; account_environment() gives the process's.
struct AccountEnvironment {
  // The account folder (core::account_dir()).
  std::filesystem::path account_dir;
  // The managed model service whose terminal is bound, detached and switched.
  const provider::ManagedAi* managed = nullptr;
  // Receives each printed text as it is produced.
  std::function<void(std::string_view)> print;
  // A monotonic clock and a sleep on it: the device login waits on these.
  std::function<std::chrono::milliseconds()> now;
  std::function<void(std::chrono::seconds)> sleep;
  // The update settings' installation id (may be blank).
  std::function<std::string()> install_id;
  // Sent as `app_version`, `os` and `arch` with terminal and device requests.
  std::string app_version;
  std::string os = "windows";
  std::string arch = "x86_64";
  // The bound of each request.
  std::chrono::milliseconds timeout{15'000};
};

// The data directory's account folder, the process's managed service, standard output, the steady
// clock with a real sleep, and the stored installation id; `app_version` is the program's.
AccountEnvironment account_environment(std::string app_version);

// The path of `name` in the account folder.
std::filesystem::path account_file_path(const AccountEnvironment& env, std::string_view name);

// Writes `object` as `name` in the account folder (see the file comment). The I/O error on failure.
Result<void> write_account_json(const AccountEnvironment& env, std::string_view name, const nlohmann::json& object);

// The address as the commands use it: trimmed of blanks, every trailing "/" cut. Error
// "账户服务地址为空（--url / ZELT_MARKET_URL）" when nothing is left.
Result<std::string> account_base_url(std::string_view url);

// `account login`: checks the session token with GET /v1/auth/me, requires the service's e-mail to
// match `account` (ASCII case ignored), prints who it is, saves `session.json` and binds the
// managed terminal to the account.
Result<void> account_login(std::string_view url, std::string_view account, std::string_view token,
                           const AccountEnvironment& env);

// Links the managed terminal (when there is one) to the account of `session_token`.
Result<void> bind_managed_terminal(std::string_view base_url, std::string_view session_token,
                                   const AccountEnvironment& env);

// `account device`: finds or registers a terminal, asks for a device code, prints where to approve
// it and polls every `interval` seconds until the service approves (202 means not yet), fails or
// the code expires; then saves `session.json`.
Result<void> device_code_login(std::string_view url, const AccountEnvironment& env);

// `account logout`: detaches the managed terminal from the account when both are known (2xx, 401
// and 404 count as detached), then deletes `session.json`; `terminal.json` stays.
Result<void> account_logout(std::string_view url, const AccountEnvironment& env);

// `account managed ACTION`: "status" (also empty), "on" or "off" in any case and with blanks
// around; on and off save the configuration.
Result<void> managed_quota_command(std::string_view action, const AccountEnvironment& env);

}  // namespace zelt::commands
