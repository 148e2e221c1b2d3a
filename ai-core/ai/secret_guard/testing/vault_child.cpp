// A second process for the vault's tests: it works on the vault of ZELT_DATA_DIR as the agent
// or the panel would, so the tests see real processes share the vault file and its lock file.
//
//   vault_child register <value> <kind>          registers one value, prints its id
//   vault_child register-many <prefix> <n> <go>  waits for the file <go>, then registers
//                                                "<prefix>-1" … "<prefix>-n" as fast as it can
//   vault_child set-note <id> <note>             sets an entry's note
//   vault_child log <text>                       writes <text> to the main log and the chat log
//
// ZELT_VAULT_CHILD_LOCK_WAIT_MS, when set, shortens how long a save waits for the lock file.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "ai/secret_guard/log_hooks.hpp"
#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/vault_operations.hpp"
#include "ai/secret_guard/vault_store.hpp"
#include "log/log.hpp"

namespace sg = zelt::secret_guard;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string command = argv[1];
  sg::install_secret_guard_log_hooks();
  if (const char* wait = std::getenv("ZELT_VAULT_CHILD_LOCK_WAIT_MS")) {
    sg::VaultLockTimings timings;
    timings.wait_limit = std::chrono::milliseconds(std::stoi(wait));
    timings.poll = std::chrono::milliseconds(5);
    sg::set_vault_lock_timings(timings);
  }
  if (command == "register" && argc == 4) {
    const auto r = sg::vault_register_secret(argv[2], argv[3], "manual", "", "", "");
    std::printf("%s\n", r.id.c_str());
    return 0;
  }
  if (command == "register-many" && argc == 5) {
    const std::string prefix = argv[2];
    const int n = std::stoi(argv[3]);
    const std::filesystem::path go = argv[4];
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(go)) {
      if (std::chrono::steady_clock::now() > give_up) return 3;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 1; i <= n; ++i) sg::vault_register_secret(prefix + "-" + std::to_string(i), "password", "manual", "", "", "");
    return 0;
  }
  if (command == "set-note" && argc == 4) return sg::vault_set_note(argv[2], argv[3]) ? 0 : 1;
  if (command == "log" && argc == 3) {
    zelt::log::info("test.child", argv[2]);
    zelt::log::write_chat_log_line(zelt::log::Level::Info, "test-client", "conv-1", "chat.user", argv[2]);
    return 0;
  }
  return 2;
}
