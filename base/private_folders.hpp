// Folders only their owner may enter: the data directory and every folder the program makes in
// it (ai/, logs/, the folders of keys, tokens, the vault and conversations) get mode 0700,
// whatever the umask, so other users of the machine cannot list or read what they hold.
#pragma once

#include <filesystem>

#include "base/error.hpp"

namespace zelt::base {

// Creates `folder` and its missing parents, each new one with mode 0700 exactly; folders that
// already exist keep their mode. Fails when something on the way is not a folder. Errors carry
// the operating system's message. Any thread.
Result<void> create_private_folders(const std::filesystem::path& folder);

// Takes the group's and others' access away from the existing folder `folder` (owner bits kept),
// for a folder that is about to receive a secret. Does nothing to a folder that is already
// private or that this user does not own. Errors carry the operating system's message.
Result<void> make_folder_private(const std::filesystem::path& folder);

}  // namespace zelt::base
