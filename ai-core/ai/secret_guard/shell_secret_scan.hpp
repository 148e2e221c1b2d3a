// The scan of a shell command line for secrets typed inline (a password flag, a token
// assignment, an exported variable), run before the command runs and on every log message.
// Each literal secret found is registered (kind "password"), so it is masked wherever it shows
// up afterwards. The command itself is neither changed nor blocked. Any thread; must not be
// called while the thread holds the vault.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelt::secret_guard {

// The number of values handed to registration (values already in the vault included). Search
// commands (rg, grep, …, git grep) outside pipelines and command lists are not scanned: their
// arguments are patterns.
std::size_t scan_shell_command_secrets(std::string_view command);

}  // namespace zelt::secret_guard
