#include "git/forge/testing/loopback_forge.hpp"

#include <cstdlib>

#include <fmt/format.h>

namespace zelt::git::testing {

namespace {

using http::testing::ScriptedResponse;

std::optional<LoopbackCertificate> make_certificate() {
  static zelt::testing::ScopedTempDir folder;
  const std::string d = folder.path().string();
  const std::string command = fmt::format(
      "(cd '{}' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout forge.key "
      "-subj /CN=loopback-forge -days 2 -addext subjectAltName=IP:127.0.0.1 -out forge.pem) >/dev/null 2>&1",
      d);
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return LoopbackCertificate{folder / "forge.pem", folder / "forge.key"};
}

}  // namespace

const std::optional<LoopbackCertificate>& loopback_certificate() {
  static const std::optional<LoopbackCertificate> made = make_certificate();
  return made;
}

LoopbackForge::LoopbackForge(ForgeKind kind, ForgeRoad road) : kind_(kind), road_(road) {
  if (road == ForgeRoad::PublicGitHub) {
    if (kind != ForgeKind::GitHub) std::abort();
    server_ = std::make_unique<http::testing::ScriptedHttpServer>();
    web_host_ = std::make_unique<zelt::testing::ScopedEnv>("ZELT_GITHUB_WEB_HOST", std::string(kLoopbackPublicHost));
    api_url_ = std::make_unique<zelt::testing::ScopedEnv>("ZELT_GITHUB_API_URL", server_->url());
    return;
  }
  const auto& certificate = loopback_certificate();
  if (!certificate) std::abort();
  server_ = std::make_unique<http::testing::ScriptedHttpServer>(
      http::testing::ScriptedTls{certificate->certificate, certificate->key});
}

LoopbackForge::~LoopbackForge() = default;

std::string LoopbackForge::host() const {
  return road_ == ForgeRoad::PublicGitHub ? std::string(kLoopbackPublicHost) : server_->host();
}

ForgeRepo LoopbackForge::repo(std::string owner, std::string name) const {
  return ForgeRepo{host(), std::move(owner), std::move(name)};
}

ForgeRequestOptions LoopbackForge::options() const {
  ForgeRequestOptions options;
  if (road_ == ForgeRoad::SelfHosted) options.ca_file = loopback_certificate()->certificate;
  options.timeout = std::chrono::seconds(20);
  return options;
}

std::string LoopbackForge::api_prefix() const {
  if (road_ == ForgeRoad::PublicGitHub) return "";
  return kind_ == ForgeKind::GitLab ? "/api/v4" : "/api/v3";
}

void LoopbackForge::answer(std::string path, std::string body, int status) {
  server_->answer_target(api_prefix() + path, ScriptedResponse::json(status, std::move(body)));
}

void LoopbackForge::answer_once(std::string path, std::string body, int status) {
  server_->push_for_target(api_prefix() + path, ScriptedResponse::json(status, std::move(body)));
}

std::vector<http::testing::RecordedRequest> LoopbackForge::requests() const { return server_->requests(); }

std::vector<std::string> LoopbackForge::paths() const {
  std::vector<std::string> out;
  const std::string prefix = api_prefix();
  for (const auto& request : server_->requests())
    out.push_back(request.target.starts_with(prefix) ? request.target.substr(prefix.size()) : request.target);
  return out;
}

}  // namespace zelt::git::testing
