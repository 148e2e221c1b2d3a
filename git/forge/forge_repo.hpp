// The repository a forge operation addresses (host, owner, name), read from the project's git
// remote by running git, and the texts derived from it: the owner-and-name label, the repository
// segment of API addresses, an item's browser address and the name of a new repository. Nothing
// is read from the repository's files directly. No state; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/forge/forge_http.hpp"

namespace zelt::git {

struct ForgeRepo {
  std::string host;   // lower case, no scheme or user; a port of an http(s) address kept
  std::string owner;  // the first path segment
  std::string name;   // the second, without trailing ".git"
  bool operator==(const ForgeRepo&) const = default;
};

// The repository an ssh, https, http or scp-form remote address names, or nothing.
std::optional<ForgeRepo> parse_remote_url(std::string_view url);

// git's standard output (UTF-8, invalid bytes replaced, trimmed) of `git -C <directory> <args>`,
// run from the search path without a console window, when git started, exited with 0 and printed
// something not blank; else nothing. Standard error is dropped. Blocks until git exits.
std::optional<std::string> git_output(const std::filesystem::path& directory, const std::vector<std::string>& args);

// The repository of the project's remote: origin's when origin exists (nothing when its address
// does not parse), else the first remote git lists.
std::optional<ForgeRepo> detect_remote(const std::optional<std::filesystem::path>& project);

// "{owner}/{name}".
std::string fmt_owner_repo(const ForgeRepo& repo);

// The repository segment of API addresses: "owner/name"; for GitLab with every '/' as "%2F".
std::string project_path(const ForgeRepo& repo, ForgeKind kind);

// The browser address of an issue, or of a pull or merge request when `request` is set.
std::string item_web_url(ForgeKind kind, const ForgeRepo& repo, std::uint64_t number, bool request);

// The name of a new repository: ASCII letters (lowered) and digits kept, every run of other
// characters between two kept ones as one '-'; "repo" when nothing is kept.
std::string repo_slug(std::string_view text);

}  // namespace zelt::git
