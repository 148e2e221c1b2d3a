// Creating an empty repository on GitHub or GitLab in a chosen namespace, with the checks the
// forges would otherwise answer unhelpfully made before any request, and telling whether a
// creation failed because the name is taken. Any thread; blocks for one request.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "git/forge/forge_http.hpp"

namespace zelt::git {

enum class RepoVisibility { Private = 0, Internal = 1, Public = 2 };

struct CreateRepoOptions {
  std::string name_space;  // full_path of the namespace (GitHub: a login)
  std::string name;
  std::uint64_t namespace_id = 0;
  bool namespace_is_group = false;  // GitHub: an organisation
  RepoVisibility visibility = RepoVisibility::Private;
};

struct CreatedRepo {
  std::string clone_url;  // never empty
  std::string web_url;    // may be empty
  bool operator==(const CreatedRepo&) const = default;
};

// The POST that creates the repository: its URL and JSON body, or why it cannot be made.
struct CreateRepoRequest {
  std::string url;
  nlohmann::json body;
};
std::expected<CreateRepoRequest, std::string> build_create_repo_request(ForgeKind kind, std::string_view host,
                                                                        const CreateRepoOptions& options);

std::expected<CreatedRepo, std::string> create_repo(ForgeKind kind, std::string_view host,
                                                    const CreateRepoOptions& options, std::string_view token,
                                                    const ForgeRequestOptions& request_options = {});

// GitLab "http_url_to_repo" / "web_url", GitHub "clone_url" / "html_url"; nothing without a
// clone address.
std::optional<CreatedRepo> read_created_repo(ForgeKind kind, const nlohmann::json& answer);

// Whether a creation's failure message says the repository exists already.
bool is_already_exists_error(std::string_view message);

}  // namespace zelt::git
