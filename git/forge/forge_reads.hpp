// The reads of the forge client: who the token belongs to, a user by name, the issues, pull or
// merge requests and milestones of a repository (one page of 50), the comments and reviews of one
// item, and the namespaces a new repository may be created in. Each sends one or two GET requests
// through `forge_request` and gives its result or that request's message. No state; any thread;
// each call blocks for its requests.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "git/forge/forge_http.hpp"
#include "git/forge/forge_records.hpp"
#include "git/forge/forge_repo.hpp"

namespace zelt::git {

struct ForgeUser {
  std::string login;    // never empty
  std::uint64_t id = 0;  // 0 when the answer has none
  bool operator==(const ForgeUser&) const = default;
};

// A place where a repository can be created.
struct ForgeNamespace {
  std::string name;
  std::string full_path;  // on GitHub the login of the user or organisation
  std::uint64_t id = 0;
  bool is_group = false;
  bool operator==(const ForgeNamespace&) const = default;
};

// The conversation around one issue or pull request. `review_error` holds the message of a
// failed review read; the comments are kept then.
struct ItemActivity {
  std::vector<ForgeComment> comments;
  std::vector<ForgeReview> reviews;
  std::string review_error;
};

// A user of an answer (GitLab "username", GitHub "login"), nothing without a login.
std::optional<ForgeUser> parse_forge_user(ForgeKind kind, const nlohmann::json& answer);

// The owner of the token.
std::expected<ForgeUser, std::string> current_user(ForgeKind kind, const ForgeRepo& repo, std::string_view token,
                                                   const ForgeRequestOptions& options = {});

// A user by name: trimmed, leading '@' signs dropped; "请填用户名" (no request) when nothing is left.
std::expected<ForgeUser, std::string> find_user(ForgeKind kind, const ForgeRepo& repo, std::string_view token,
                                                std::string_view name, const ForgeRequestOptions& options = {});

// The first page (50) of items of `item_kind`; open ones only, or all. Discussions are refused
// without a request.
std::expected<std::vector<ForgeItem>, std::string> list_items(ForgeKind kind, const ForgeRepo& repo,
                                                              std::string_view token, ForgeItemKind item_kind,
                                                              bool open_only, const ForgeRequestOptions& options = {});

// The comments of an item and, for a pull or merge request, its reviews.
std::expected<ItemActivity, std::string> item_activity(ForgeKind kind, const ForgeRepo& repo, std::string_view token,
                                                       ForgeItemKind item_kind, std::uint64_t number,
                                                       const ForgeRequestOptions& options = {});

// The namespaces of the token on the host of `repo` (only its host is read); an empty list is an
// error.
std::expected<std::vector<ForgeNamespace>, std::string> list_namespaces(ForgeKind kind, const ForgeRepo& repo,
                                                                        std::string_view token,
                                                                        const ForgeRequestOptions& options = {});

// One element of GitLab's namespace list, nothing when it has no id or no path.
std::optional<ForgeNamespace> parse_gitlab_namespace(const nlohmann::json& element);

// The user of a GitHub /user answer, then the organisations of a /user/orgs answer.
std::vector<ForgeNamespace> github_namespaces(const nlohmann::json& user, const nlohmann::json& orgs);

}  // namespace zelt::git
