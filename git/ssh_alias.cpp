#include "git/ssh_alias.hpp"

#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/text_lines.hpp"
#include "base/utf8.hpp"
#include "git/forge/forge_http.hpp"

namespace zelt::git {
namespace {

// An alias's outcome: the host name it maps to, or nothing when it did not resolve.
using Resolution = std::optional<std::string>;

struct AliasCache {
  std::mutex mu;
  std::map<std::string, Resolution, std::less<>> outcomes;  // guarded by mu
};

AliasCache& alias_cache() {
  static AliasCache* cache = new AliasCache;  // lives until the process ends
  return *cache;
}

std::string_view before_port(std::string_view host) { return host.substr(0, host.find(':')); }

// The "hostname " line of `ssh -G <alias>`, unless it only echoes the alias.
Resolution run_ssh(const std::string& alias) {
  base::ProcessCommand command = base::hidden_command("ssh");
  command.arguments = {"-G", alias};
  const auto run = base::run_captured(std::move(command));
  if (!run || !run->status.success()) return std::nullopt;
  const std::string output = base::decode_utf8_lossy(run->out);
  for (const std::string_view line : base::split_text_lines(output)) {
    if (!line.starts_with("hostname ")) continue;
    std::string name = base::trimmed_unicode_space(line.substr(9));
    if (name.empty() || name == alias) return std::nullopt;
    return name;
  }
  return std::nullopt;
}

Resolution resolve_alias(const std::string& alias) {
  AliasCache& cache = alias_cache();
  {
    std::lock_guard lock(cache.mu);
    if (const auto found = cache.outcomes.find(alias); found != cache.outcomes.end()) return found->second;
  }
  Resolution outcome = run_ssh(alias);
  std::lock_guard lock(cache.mu);
  cache.outcomes[alias] = outcome;
  return outcome;
}

}  // namespace

bool is_ssh_host_alias(std::string_view host) {
  const std::string normalized = normalize_forge_host(host);
  const std::string name = base::trimmed_unicode_space(before_port(normalized));
  return !name.empty() && name.find('.') == std::string::npos && name != "localhost" && !name.starts_with('-');
}

std::expected<std::string, std::string> resolve_ssh_alias(std::string_view host, std::string_view cred_host) {
  const std::string normalized = normalize_forge_host(host);
  if (!is_ssh_host_alias(normalized)) return normalized;
  const std::string alias(before_port(normalized));
  const std::string credential = normalize_forge_host(cred_host);
  const Resolution resolved = resolve_alias(alias);
  if (!credential.empty()) return credential;
  if (resolved) return *resolved;
  return std::unexpected(fmt::format(
      "远端是 SSH 别名 `{}`，但 `ssh -G {}` 没解析出真实域名 —— 协作页走 HTTPS API，请在 ⚙ 设置里给凭据填 host（如 "
      "gitlab.example.com:端口），或改用 https 远端",
      alias, alias));
}

std::expected<ApiHost, std::string> resolve_api_host(const std::optional<ForgeRepo>& remote,
                                                     std::string_view cred_host) {
  std::string candidate;
  if (remote) {
    candidate = remote->host;
  } else {
    if (base::is_unicode_blank(cred_host))
      return std::unexpected(
          "这个项目没有可识别的远端，凭据里也没填 host —— 先在 Git 面板的「⚙ 设置」里配一份凭据（**host 填 API 地址**，自建实例要带端口）");
    candidate = std::string(cred_host);
  }
  auto host = resolve_ssh_alias(candidate, cred_host);
  if (!host) return std::unexpected(std::move(host.error()));
  return ApiHost{std::move(*host), remote ? std::optional<std::string>(remote->owner) : std::nullopt};
}

}  // namespace zelt::git
