// Reading the source of a skill installation into a reviewed skill folder. A source is one line
// of text: a local folder (or its SKILL.md), the http(s) address of a zip archive, a GitHub
// repository address, or `github:owner/repo[@ref]`. Remote sources are downloaded through the
// address guard, bounded in time and size, and unpacked into a staging folder of the system's
// temporary folder ("zelt-skill-stage-{uuid}/extract"), which the returned record owns; every
// failure after the staging folder was made removes it before the error is returned. All
// operations block the calling thread (a download up to 90 s); any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/skills/skill_install.hpp"

namespace zelt::skills {

// How a source may be fetched: the hosts `web_search.fetch_ssrf_allowlist` admits although they
// are internal, and the bounds of a download (the archive) and of the files unpacked from it.
struct SkillSourceAccess {
  std::vector<std::string> allowlist;
  std::chrono::seconds timeout{90};
  std::size_t max_archive_bytes = 64 * 1024 * 1024;
  std::size_t max_unpacked_bytes = 64 * 1024 * 1024;
};

struct GithubRepo {
  std::string owner;
  std::string repo;
  std::optional<std::string> ref;
  bool operator==(const GithubRepo&) const = default;
};

// A repository address on GitHub's web host (git::github_public_web_base): trailing "/" dropped, then
// "http(s)://{host}/{owner}/{repo}[/tree|blob/{ref}]", every ".git" at the end of the repository
// name removed; none when the text is no such address.
std::optional<GithubRepo> parse_github_repo_url(std::string_view url);

// The archive address of `ref` of a repository: a tag archive for a version ("v" and a version
// number, or digits and dots only), else a branch archive.
std::string github_archive_url(const GithubRepo& repo, std::string_view ref);

// Downloads the zip archive at `url` (checked by the MCP address check first) and unpacks it.
std::expected<ResolvedSkillSource, std::string> download_skill_zip(std::string_view url,
                                                                   const SkillSourceAccess& access);

// Downloads the repository's archive: its ref, else "main" and then "master"; the first that
// answers is unpacked; when all fail, the last error ("GitHub 下载失败" when it is empty).
std::expected<ResolvedSkillSource, std::string> download_github_skill(const GithubRepo& repo,
                                                                      const SkillSourceAccess& access);

// Unpacks zip `bytes` into a new staging folder, writing only entries whose names are relative
// paths of plain names, finds the skill folder inside and reviews it.
std::expected<ResolvedSkillSource, std::string> extract_skill_zip(std::string_view bytes,
                                                                  const SkillSourceAccess& access);

// The first folder, depth first from `root` itself (entries visited in name order), whose
// SKILL.md is a file; none when there is none.
std::optional<std::filesystem::path> find_skill_dir(const std::filesystem::path& root);

// A local skill folder, or the folder of a file the path names; reviewed, without staging folder.
std::expected<ResolvedSkillSource, std::string> resolve_local_skill_source(const std::filesystem::path& path);

// Reads `source` (trimmed) by its form: empty refused with the usage text, shorter than 7 bytes a
// local path, "github:" the short form, "http(s)://" a repository address on GitHub's host or a
// zip address, anything else a local path (relative to the current folder).
std::expected<ResolvedSkillSource, std::string> resolve_skill_source(std::string_view source,
                                                                     const SkillSourceAccess& access);

// The review of the package `source` names, read as resolve_skill_source reads it, its staging
// folder removed before this returns; or the same failure text.
std::expected<SkillAudit, std::string> preview_skill_source(std::string_view source, const SkillSourceAccess& access);

}  // namespace zelt::skills
