// The one place the system talks to a forge's REST API: which forge a host belongs to, the API
// addresses of a host, one JSON request with that forge's headers, and every failure turned into
// one Chinese message for the user (the failure is also logged at WARN under "forge"). Callers
// never see statuses or transport errors, only a JSON value or a message. No state is kept: each
// request builds and drops its own HTTP client. Any thread; a request blocks its caller.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/http/http_message.hpp"
#include "base/http/transport_error.hpp"

namespace zelt::git {

enum class ForgeKind { GitHub, GitLab };

// A JSON value, or the message that says why there is none.
using ForgeResult = std::expected<nlohmann::json, std::string>;

// What only tests change about a request: the trust anchor of a loopback TLS forge and a
// shorter bound on the whole request.
struct ForgeRequestOptions {
  std::optional<std::filesystem::path> ca_file;
  std::optional<std::chrono::milliseconds> timeout;
};

// The public GitHub service: its web host ("github.com") and REST API address
// ("https://api.github.com"), overridden by the environment variables ZELT_GITHUB_WEB_HOST and
// ZELT_GITHUB_API_URL when they are set and not blank (read at every call). The web host may be
// written as a base address ("http://127.0.0.1:8080/"): the host is then what follows the
// scheme, without trailing "/", and the scheme is the one its web addresses use (https else).
// The skill installer recognises repository addresses and builds archive addresses by it.
std::string github_public_web_host();
std::string github_public_api_url();

struct GithubWebBase {
  std::string scheme;  // "https" or "http"
  std::string host;    // as github_public_web_host gives it, ":port" included
  // "{scheme}://{host}".
  std::string url() const { return scheme + "://" + host; }
};
GithubWebBase github_public_web_base();

// `host` trimmed, without one leading "https://" (or else "http://"), without trailing '/',
// trimmed again. The port stays; letter case is kept.
std::string normalize_forge_host(std::string_view host);

// GitHub or GitLab by `hint` ("github" / "gitlab", trimmed, any case), else GitHub when the
// normalised host mentions "github" in any case, GitLab otherwise.
ForgeKind forge_kind(std::string_view host, std::string_view hint = "");

// The REST API base: GitLab "https://{host}/api/v4"; the public GitHub API for exactly the
// public web host; "https://{host}/api/v3" for an Enterprise host.
std::string forge_api_base(ForgeKind kind, std::string_view host);

// The GraphQL address: the public GitHub API's "/graphql", else "https://{host}/api/graphql".
std::string forge_graphql_endpoint(ForgeKind kind, std::string_view host);

// Sends one request (5 s to connect, 20 s in all, certificate verification on) with the forge's
// headers (GitHub: Accept, User-Agent, Authorization bearer; GitLab: only PRIVATE-TOKEN) and
// `body` as JSON when given. A 2xx answer gives its JSON (null for an empty body); every
// failure gives a message, and transport failures and other statuses are logged. `host` only
// names the forge in messages. The token goes into headers only.
ForgeResult forge_request(ForgeKind kind, std::string_view host, http::Method method, const std::string& url,
                          const std::optional<nlohmann::json>& body, std::string_view token,
                          const ForgeRequestOptions& options = {});

// The detail of a failed send: the error's texts and its causes, each once, joined by " · ",
// and a hint line ("\n👉 …") when one fits.
std::string describe_transport_error(const http::TransportError& error);

// The hint for a transport failure text, or nothing.
std::optional<std::string> transport_error_hint(std::string_view text);

}  // namespace zelt::git
