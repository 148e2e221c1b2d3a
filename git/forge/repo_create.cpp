#include "git/forge/repo_create.hpp"

#include <fmt/format.h>

#include "base/text_case.hpp"
#include "base/utf8.hpp"
#include "git/forge/forge_records.hpp"

namespace zelt::git {
namespace {

std::string_view visibility_word(RepoVisibility visibility) {
  switch (visibility) {
    case RepoVisibility::Private: return "private";
    case RepoVisibility::Internal: return "internal";
    case RepoVisibility::Public: return "public";
  }
  return "private";
}

}  // namespace

std::expected<CreateRepoRequest, std::string> build_create_repo_request(ForgeKind kind, std::string_view host,
                                                                        const CreateRepoOptions& options) {
  const std::string name = base::trimmed_unicode_space(options.name);
  if (name.empty()) return std::unexpected("仓库名不能为空");
  if (kind == ForgeKind::GitHub && options.visibility == RepoVisibility::Internal)
    return std::unexpected(fmt::format("{} 没有 `internal` 可见性（那是 GitLab 的档位）—— 请选 private 或 public", "GitHub"));
  const std::string base = forge_api_base(kind, host);
  if (kind == ForgeKind::GitLab) {
    if (options.namespace_id == 0)
      return std::unexpected(
          "GitLab 建库需要命名空间的数字 id（列表来自 GET /namespaces）—— 点「↻ 重新拉取命名空间」；或自己核对一下这条凭据能不能读 /namespaces");
    return CreateRepoRequest{base + "/projects",
                             {{"name", name},
                              {"path", name},
                              {"visibility", visibility_word(options.visibility)},
                              {"namespace_id", options.namespace_id}}};
  }
  const std::string space = base::trimmed_unicode_space(options.name_space);
  if (space.empty()) return std::unexpected("GitHub 建库需要命名空间（自己的登录名，或组织的 login）");
  const std::string url =
      options.namespace_is_group ? fmt::format("{}/orgs/{}/repos", base, space) : base + "/user/repos";
  return CreateRepoRequest{url, {{"name", name}, {"private", options.visibility == RepoVisibility::Private}}};
}

std::expected<CreatedRepo, std::string> create_repo(ForgeKind kind, std::string_view host,
                                                    const CreateRepoOptions& options, std::string_view token,
                                                    const ForgeRequestOptions& request_options) {
  auto request = build_create_repo_request(kind, host, options);
  if (!request) return std::unexpected(std::move(request.error()));
  const std::string normalized = normalize_forge_host(host);
  auto answer = forge_request(kind, normalized, http::Method::Post, request->url, request->body, token, request_options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto created = read_created_repo(kind, *answer)) return *created;
  return std::unexpected(fmt::format(
      "平台没有返回 clone 地址 —— 仓库**可能已经建好了**（去 {} 上确认一下）；确认后在「🌐 远端」里手动填它的地址，或到 {} 网页上复制",
      normalized, kind == ForgeKind::GitLab ? "GitLab" : "GitHub"));
}

std::optional<CreatedRepo> read_created_repo(ForgeKind kind, const nlohmann::json& answer) {
  const bool gitlab = kind == ForgeKind::GitLab;
  CreatedRepo repo{text_member(answer, gitlab ? "http_url_to_repo" : "clone_url"),
                   text_member(answer, gitlab ? "web_url" : "html_url")};
  if (base::is_unicode_blank(repo.clone_url)) return std::nullopt;
  return repo;
}

bool is_already_exists_error(std::string_view message) {
  const std::string lower = base::ascii_lower(message);
  for (const std::string_view phrase : {"already exists", "already been taken", "已存在", "名称已被使用"})
    if (lower.find(phrase) != std::string::npos) return true;
  return false;
}

}  // namespace zelt::git
