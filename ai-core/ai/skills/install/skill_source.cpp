#include "ai/skills/install/skill_source.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "ai/mcp/mcp_server_entry.hpp"
#include "ai/skills/install/skill_review.hpp"
#include "ai/web/download_checked.hpp"
#include "git/forge/forge_http.hpp"
#include "base/platform/zip_memory.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::skills {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotASkillZip = "远程内容不是 zip 技能包（需含 SKILL.md 的目录压缩包）";

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::string usage_text() {
  return fmt::format(
      "用法：/skill install <来源>。来源可以是：本地技能目录（含 SKILL.md）；zip 技能包的 http(s) 地址；"
      "GitHub 仓库地址（{}/owner/repo，可带 /tree/<ref>）；github:owner/repo[@ref]",
      git::github_public_web_base().url());
}

bool digits_and_dots(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// A version ref: digits and dots only, or "v" followed by a version number.
bool is_version_ref(std::string_view ref) {
  if (digits_and_dots(ref)) return true;
  return ref.size() > 1 && ref[0] == 'v' && ref[1] >= '0' && ref[1] <= '9' && digits_and_dots(ref.substr(1));
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The entry's path inside the extraction folder, or none when the stored name could leave it: a
// "..", a leading slash or backslash, a drive or share prefix, or a root anywhere.
std::optional<fs::path> entry_path(std::string_view name) {
  if (name.find("..") != std::string_view::npos) return std::nullopt;
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  std::string unified(name);
  std::replace(unified.begin(), unified.end(), '\\', '/');
  fs::path out;
  for (std::string_view part : split(unified, '/')) {
    if (part.empty() || part == ".") continue;
    if (part.find(':') != std::string_view::npos) return std::nullopt;
    out /= std::string(part);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Unpacks into `extract`; the error text on the first failure.
std::expected<void, std::string> unpack(std::string_view bytes, const fs::path& extract, std::size_t max_unpacked) {
  auto archive = platform::ZipMemoryArchive::open(bytes);
  if (!archive) {
    const std::string& message = archive.error().message;
    return std::unexpected(message.starts_with("zip: ") ? message : fmt::format("zip: {}", message));
  }
  std::size_t unpacked = 0;
  for (const auto& entry : archive->entries()) {
    const auto relative = entry_path(entry.name);
    if (!relative) continue;
    const fs::path target = extract / *relative;
    std::error_code ec;
    if (entry.folder || entry.name.ends_with('/') || entry.name.ends_with('\\')) {
      fs::create_directories(target, ec);
      if (ec) return std::unexpected(ec.message());
      continue;
    }
    auto data = archive->read(entry, max_unpacked);
    if (!data) return std::unexpected(data.error().message);
    unpacked += data->size();
    if (unpacked > max_unpacked)
      return std::unexpected(fmt::format("zip: 解包内容超过 {} MiB 上限", max_unpacked / (1024 * 1024)));
    fs::create_directories(target.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(data->data(), static_cast<std::streamsize>(data->size()));
    out.close();
    if (!out) return std::unexpected(fmt::format("写入 {} 失败", target.string()));
  }
  return {};
}

}  // namespace

std::optional<GithubRepo> parse_github_repo_url(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  const std::string host = git::github_public_web_base().host;
  std::string_view rest;
  for (std::string_view scheme : {"https://", "http://"}) {
    const std::string prefix = fmt::format("{}{}/", scheme, host);
    if (url.starts_with(prefix)) {
      rest = url.substr(prefix.size());
      break;
    }
  }
  if (rest.empty()) return std::nullopt;
  const auto segments = split(rest, '/');
  if (segments.size() < 2 || segments[0].empty()) return std::nullopt;
  std::string_view repo = segments[1];
  while (repo.ends_with(".git")) repo.remove_suffix(4);
  if (repo.empty()) return std::nullopt;
  GithubRepo out{std::string(segments[0]), std::string(repo), std::nullopt};
  if (segments.size() >= 4 && (segments[2] == "tree" || segments[2] == "blob")) out.ref = std::string(segments[3]);
  return out;
}

std::string github_archive_url(const GithubRepo& repo, std::string_view ref) {
  return fmt::format("{}/{}/{}/archive/refs/{}/{}.zip", git::github_public_web_base().url(), repo.owner, repo.repo,
                     is_version_ref(ref) ? "tags" : "heads", ref);
}

std::optional<fs::path> find_skill_dir(const fs::path& root) {
  if (is_file(root / "SKILL.md")) return root;
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> folders;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    if (it->is_directory(kind)) folders.push_back(it->path());
  }
  // Name order stands for the listing order, so the same archive always gives the same folder.
  std::sort(folders.begin(), folders.end());
  for (const fs::path& folder : folders)
    if (auto found = find_skill_dir(folder)) return found;
  return std::nullopt;
}

std::expected<ResolvedSkillSource, std::string> extract_skill_zip(std::string_view bytes,
                                                                  const SkillSourceAccess& access) {
  const fs::path staging = fs::temp_directory_path() / fmt::format("zelt-skill-stage-{}", base::uuid_v4());
  const fs::path extract = staging / "extract";
  std::error_code ec;
  fs::create_directories(extract, ec);
  if (ec) return std::unexpected(ec.message());
  // From here on the record owns the staging folder: every early return drops it.
  ResolvedSkillSource owner({}, {}, staging);
  if (auto unpacked = unpack(bytes, extract, access.max_unpacked_bytes); !unpacked)
    return std::unexpected(std::move(unpacked.error()));
  const auto dir = find_skill_dir(extract);
  if (!dir) return std::unexpected(std::string("zip 内未找到含 SKILL.md 的技能目录"));
  auto audit = review_skill_dir(*dir);
  if (!audit) return std::unexpected(std::move(audit.error()));
  owner.skill_dir = *dir;
  owner.audit = std::move(*audit);
  return owner;
}

std::expected<ResolvedSkillSource, std::string> download_skill_zip(std::string_view url,
                                                                   const SkillSourceAccess& access) {
  auto checked = mcp::validate_mcp_url(url);
  if (!checked) return std::unexpected(std::move(checked.error()));
  auto body = web::download_checked(*checked, access.allowlist,
                                    web::DownloadLimits{access.timeout, access.max_archive_bytes});
  if (!body) return std::unexpected(std::move(body.error().message));
  if (body->size() <= 3 || !body->starts_with("PK")) return std::unexpected(std::string(kNotASkillZip));
  return extract_skill_zip(*body, access);
}

std::expected<ResolvedSkillSource, std::string> download_github_skill(const GithubRepo& repo,
                                                                      const SkillSourceAccess& access) {
  const std::vector<std::string> refs = repo.ref ? std::vector<std::string>{*repo.ref}
                                                 : std::vector<std::string>{"main", "master"};
  std::string last_error;
  for (const std::string& ref : refs) {
    auto resolved = download_skill_zip(github_archive_url(repo, ref), access);
    if (resolved) return resolved;
    last_error = std::move(resolved.error());
  }
  return std::unexpected(last_error.empty() ? std::string("GitHub 下载失败") : last_error);
}

std::expected<ResolvedSkillSource, std::string> resolve_local_skill_source(const fs::path& path) {
  fs::path dir = path.lexically_normal();
  if (is_file(dir)) {
    dir = dir.parent_path();
    if (dir.empty()) return std::unexpected(std::string("无效路径"));
  }
  // "skills/demo/" names the folder "demo": its name is the skill's.
  if (!dir.has_filename() && dir.has_parent_path() && dir != dir.root_path()) dir = dir.parent_path();
  if (!is_file(dir / "SKILL.md")) return std::unexpected(fmt::format("未找到 SKILL.md：{}", dir.string()));
  auto audit = review_skill_dir(dir);
  if (!audit) return std::unexpected(std::move(audit.error()));
  return ResolvedSkillSource(dir, std::move(*audit), std::nullopt);
}

std::expected<ResolvedSkillSource, std::string> resolve_skill_source(std::string_view source,
                                                                     const SkillSourceAccess& access) {
  const std::string_view text = base::trim_unicode_space(source);
  if (text.empty()) return std::unexpected(usage_text());
  if (text.size() < 7) return resolve_local_skill_source(fs::path(std::string(text)));
  if (text.starts_with("github:")) {
    const std::string_view rest = base::trim_unicode_space(text.substr(7));
    const std::size_t at = rest.find('@');
    const std::string_view name = base::trim_unicode_space(rest.substr(0, at));
    std::optional<std::string> ref;
    if (at != std::string_view::npos) {
      // "owner/repo@" names no ref: the default branches are tried.
      const std::string_view given = base::trim_unicode_space(rest.substr(at + 1));
      if (!given.empty()) ref = std::string(given);
    }
    const std::size_t slash = name.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == name.size() ||
        name.find('/', slash + 1) != std::string_view::npos)
      return std::unexpected(std::string("github 格式应为 owner/repo"));
    return download_github_skill(
        GithubRepo{std::string(name.substr(0, slash)), std::string(name.substr(slash + 1)), std::move(ref)}, access);
  }
  if (text.starts_with("http://") || text.starts_with("https://")) {
    if (text.find(git::github_public_web_base().host) != std::string_view::npos)
      if (auto repo = parse_github_repo_url(text)) return download_github_skill(*repo, access);
    return download_skill_zip(text, access);
  }
  return resolve_local_skill_source(fs::path(std::string(text)));
}

std::expected<SkillAudit, std::string> preview_skill_source(std::string_view source, const SkillSourceAccess& access) {
  auto resolved = resolve_skill_source(source, access);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return resolved->audit;
}

}  // namespace zelt::skills
