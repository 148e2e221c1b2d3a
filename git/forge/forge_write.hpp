// The write entry of the forge client: every change to an existing repository looks up the user
// its action names, sends the one request `build_write_request` makes and, for the creating
// actions, reads the new item's number and address. Writes are never retried; a request sent
// and answered with success is never reported as a failure. Any thread; blocks for at most two
// requests.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "git/forge/forge_write_request.hpp"

namespace zelt::git {

struct CreatedItem {
  std::uint64_t number = 0;  // GitHub number, GitLab iid
  std::string url;           // may be empty
  bool operator==(const CreatedItem&) const = default;
};

struct ForgeWriteResult {
  std::optional<ForgeUser> user;           // the user the action needed
  std::optional<CreatedItem> created;      // for a creating action whose answer gave a number
};

std::expected<ForgeWriteResult, std::string> perform_forge_write(ForgeKind kind, const ForgeRepo& repo,
                                                                 ForgeItemKind item_kind, std::uint64_t number,
                                                                 const ForgeWriteAction& action, std::string_view token,
                                                                 const ForgeRequestOptions& options = {});

// The number ("iid" / "number", a non-negative integer) and the later of "html_url" and
// "web_url" of a creating action's answer; nothing without a number.
std::optional<CreatedItem> read_created_item(ForgeKind kind, const nlohmann::json& answer);

// Whether the operating system's credential store can be used: the check the key chain makes.
bool os_keyring_available();

}  // namespace zelt::git
