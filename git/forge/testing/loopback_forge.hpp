// The tests' forge: a scripted loopback HTTP server that answers in GitHub's or GitLab's REST
// shape from fixtures and logs every request it got. The public GitHub road is plain HTTP (the
// public web host and API address are pointed at it for the forge's lifetime); a GitLab or
// Enterprise host is https only, so those forges speak TLS with a certificate for 127.0.0.1 made
// by the openssl tool, and `options()` hands its trust anchor to the forge requests. Tests only.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "git/forge/forge_http.hpp"
#include "git/forge/forge_repo.hpp"

namespace zelt::git::testing {

// A self-signed certificate for IP 127.0.0.1 only, made once per process; nothing when the
// openssl tool is missing or failed.
struct LoopbackCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
const std::optional<LoopbackCertificate>& loopback_certificate();

enum class ForgeRoad {
  PublicGitHub,  // plain HTTP, reached as the public web host through ZELT_GITHUB_* settings
  SelfHosted,    // TLS on 127.0.0.1:<port>: a GitLab instance or a GitHub Enterprise host
};

// The web host the public road stands in for.
inline constexpr std::string_view kLoopbackPublicHost = "github.test";

class LoopbackForge {
 public:
  // The public road only for GitHub. Aborts when TLS is asked for and no certificate could be made
  // (check `loopback_certificate()` first to skip).
  explicit LoopbackForge(ForgeKind kind, ForgeRoad road = ForgeRoad::SelfHosted);
  ~LoopbackForge();

  ForgeKind kind() const { return kind_; }
  // The host a remote or a credential names for this forge.
  std::string host() const;
  // A repository `owner/name` on this forge.
  ForgeRepo repo(std::string owner = "team", std::string name = "app") const;
  // The forge requests' options: the certificate as trust anchor, a short bound.
  ForgeRequestOptions options() const;
  // The API path prefix the requests carry ("/api/v4", "/api/v3", or "" on the public road).
  std::string api_prefix() const;

  // Answers every request whose target holds the API prefix and then `path` with `status` and
  // `body`. Answers are tried in the order given: give a longer path before a shorter one it
  // begins with ("/user/orgs" before "/user").
  void answer(std::string path, std::string body, int status = 200);
  // Answers only the next such request, before any standing answer.
  void answer_once(std::string path, std::string body, int status = 200);
  // The address of the underlying server, for scripts of its own.
  http::testing::ScriptedHttpServer& server() { return *server_; }
  const http::testing::ScriptedHttpServer& server() const { return *server_; }

  // The requests received, in order, with targets as sent (API prefix included).
  std::vector<http::testing::RecordedRequest> requests() const;
  // The targets of those requests with the API prefix taken off.
  std::vector<std::string> paths() const;

 private:
  ForgeKind kind_;
  ForgeRoad road_;
  std::unique_ptr<http::testing::ScriptedHttpServer> server_;
  std::unique_ptr<zelt::testing::ScopedEnv> web_host_;
  std::unique_ptr<zelt::testing::ScopedEnv> api_url_;
};

// Fixtures of each dialect: answers as the two forges give them.
namespace fixtures {
// GitHub: issue 1 (labels, two assignees), pull request 2 among issues, issue 3 with a null body.
extern const std::string_view kGitHubIssues;
// GitHub: pull request 2 with its branches, a draft.
extern const std::string_view kGitHubPulls;
extern const std::string_view kGitHubIssueComments;
extern const std::string_view kGitHubReviews;
extern const std::string_view kGitHubMilestones;
// GitLab: merge request 5 (web_url, branches, no html_url / node_id / comments).
extern const std::string_view kGitLabMergeRequests;
// GitLab: issue 7 with string labels.
extern const std::string_view kGitLabIssues;
extern const std::string_view kGitLabNotes;
// GitLab approvals: one without user.
extern const std::string_view kGitLabApprovals;
extern const std::string_view kGitLabMilestones;
}  // namespace fixtures

}  // namespace zelt::git::testing
