#include "git/forge/forge_repo.hpp"

#include <fmt/format.h>

#include "base/process.hpp"
#include "base/text_case.hpp"
#include "base/text_lines.hpp"
#include "base/utf8.hpp"

namespace zelt::git {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The address in the common "authority/path" form, or nothing for a form that names no forge.
std::optional<std::string> authority_and_path(std::string_view url, bool& strip_user) {
  strip_user = false;
  if (url.starts_with("git@")) {
    std::string rest(url.substr(4));
    if (const auto colon = rest.find(':'); colon != std::string::npos) rest[colon] = '/';
    return rest;
  }
  if (url.starts_with("ssh://")) {
    std::string_view rest = url.substr(6);
    if (const auto at = rest.find('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    std::string_view host = rest.substr(0, slash);
    if (const auto colon = host.find(':'); colon != std::string_view::npos) host = host.substr(0, colon);
    return fmt::format("{}/{}", host, rest.substr(slash + 1));
  }
  for (const std::string_view scheme : {std::string_view("https://"), std::string_view("http://")}) {
    if (url.starts_with(scheme)) {
      strip_user = true;
      return std::string(url.substr(scheme.size()));
    }
  }
  if (url.find("://") != std::string_view::npos) return std::nullopt;
  // The scp form "host:path"; a user name is accepted only as "git@", handled above.
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= url.size()) return std::nullopt;
  const std::string_view prefix = url.substr(0, colon);
  if (prefix.find_first_of("/@") != std::string_view::npos) return std::nullopt;
  if (prefix.size() == 1 && is_ascii_letter(prefix[0]) && (url[2] == '/' || url[2] == '\\')) return std::nullopt;
  return fmt::format("{}/{}", prefix, url.substr(colon + 1));
}

}  // namespace

std::optional<ForgeRepo> parse_remote_url(std::string_view url) {
  url = base::trim_unicode_space(url);
  if (url.empty()) return std::nullopt;
  bool strip_user = false;
  const auto joined = authority_and_path(url, strip_user);
  if (!joined) return std::nullopt;
  const std::string_view text = *joined;
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = text.substr(0, slash);
  if (strip_user)
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  ForgeRepo repo;
  repo.host = base::ascii_lower(base::trim_unicode_space(authority));
  if (repo.host.empty()) return std::nullopt;

  std::string_view path = text.substr(slash + 1);
  while (path.starts_with('/')) path.remove_prefix(1);
  while (path.ends_with('/')) path.remove_suffix(1);
  const auto second = path.find('/');
  if (second == std::string_view::npos) return std::nullopt;
  repo.owner = std::string(path.substr(0, second));
  std::string_view name = path.substr(second + 1);
  name = name.substr(0, name.find('/'));
  while (name.ends_with(".git")) name.remove_suffix(4);
  if (repo.owner.empty() || name.empty()) return std::nullopt;
  repo.name = std::string(name);
  return repo;
}

std::optional<std::string> git_output(const std::filesystem::path& directory, const std::vector<std::string>& args) {
  base::ProcessCommand command = base::hidden_command("git");
  command.arguments = {"-C", directory.string()};
  command.arguments.insert(command.arguments.end(), args.begin(), args.end());
  const auto run = base::run_captured(std::move(command));
  if (!run || !run->status.success()) return std::nullopt;
  std::string text = base::trimmed_unicode_space(base::decode_utf8_lossy(run->out));
  if (text.empty()) return std::nullopt;
  return text;
}

std::optional<ForgeRepo> detect_remote(const std::optional<std::filesystem::path>& project) {
  if (!project) return std::nullopt;
  if (const auto origin = git_output(*project, {"remote", "get-url", "origin"})) return parse_remote_url(*origin);
  const auto remotes = git_output(*project, {"remote"});
  if (!remotes) return std::nullopt;
  for (std::string_view line : base::split_text_lines(*remotes)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string name = base::trimmed_unicode_space(line);
    if (name.empty()) continue;
    const auto url = git_output(*project, {"remote", "get-url", name});
    return url ? parse_remote_url(*url) : std::nullopt;
  }
  return std::nullopt;
}

std::string fmt_owner_repo(const ForgeRepo& repo) { return fmt::format("{}/{}", repo.owner, repo.name); }

std::string project_path(const ForgeRepo& repo, ForgeKind kind) {
  const std::string path = fmt_owner_repo(repo);
  if (kind == ForgeKind::GitHub) return path;
  std::string encoded;
  for (const char c : path) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  return encoded;
}

std::string item_web_url(ForgeKind kind, const ForgeRepo& repo, std::uint64_t number, bool request) {
  const std::string host = normalize_forge_host(repo.host);
  if (kind == ForgeKind::GitHub)
    return fmt::format("https://{}/{}/{}/{}/{}", host, repo.owner, repo.name, request ? "pull" : "issues", number);
  return fmt::format("https://{}/{}/{}/-/{}/{}", host, repo.owner, repo.name, request ? "merge_requests" : "issues",
                     number);
}

std::string repo_slug(std::string_view text) {
  std::string slug;
  bool gap = false;
  for (const char c : base::trim_unicode_space(text)) {
    const bool kept = is_ascii_letter(c) || (c >= '0' && c <= '9');
    if (!kept) {
      gap = true;
      continue;
    }
    if (gap && !slug.empty()) slug += '-';
    gap = false;
    slug += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return slug.empty() ? "repo" : slug;
}

}  // namespace zelt::git
