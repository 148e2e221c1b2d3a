#include "git/forge/forge_reads.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/http/url_text.hpp"
#include "base/utf8.hpp"

namespace zelt::git {
namespace {

using Json = nlohmann::json;

ForgeResult get(ForgeKind kind, const ForgeRepo& repo, std::string_view token, const std::string& url,
                const ForgeRequestOptions& options) {
  return forge_request(kind, repo.host, http::Method::Get, url, std::nullopt, token, options);
}

std::optional<std::uint64_t> id_member(const Json& element) { return unsigned_member(element, "id"); }

std::string state_filter(ForgeKind kind, ForgeItemKind item_kind, bool open_only) {
  if (!open_only) return "all";
  if (kind == ForgeKind::GitHub) return "open";
  return item_kind == ForgeItemKind::Milestones ? "active" : "opened";
}

}  // namespace

std::optional<ForgeUser> parse_forge_user(ForgeKind kind, const Json& answer) {
  ForgeUser user;
  user.login = text_member(answer, kind == ForgeKind::GitLab ? "username" : "login");
  if (user.login.empty()) return std::nullopt;
  user.id = id_member(answer).value_or(0);
  return user;
}

std::expected<ForgeUser, std::string> current_user(ForgeKind kind, const ForgeRepo& repo, std::string_view token,
                                                   const ForgeRequestOptions& options) {
  auto answer = get(kind, repo, token, forge_api_base(kind, repo.host) + "/user", options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (auto user = parse_forge_user(kind, *answer)) return *user;
  return std::unexpected("拿不到当前用户（/user 响应缺少登录名）");
}

std::expected<ForgeUser, std::string> find_user(ForgeKind kind, const ForgeRepo& repo, std::string_view token,
                                                std::string_view name, const ForgeRequestOptions& options) {
  std::string_view wanted = base::trim_unicode_space(name);
  while (wanted.starts_with('@')) wanted.remove_prefix(1);
  if (wanted.empty()) return std::unexpected("请填用户名");
  const std::string base = forge_api_base(kind, repo.host);
  const std::string encoded = http::percent_encode_component(wanted);
  const std::string url = kind == ForgeKind::GitHub ? fmt::format("{}/users/{}", base, encoded)
                                                    : fmt::format("{}/users?username={}", base, encoded);
  auto answer = get(kind, repo, token, url, options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::optional<ForgeUser> user;
  if (kind == ForgeKind::GitHub)
    user = parse_forge_user(kind, *answer);
  else if (answer->is_array() && !answer->empty())
    user = parse_forge_user(kind, answer->front());
  if (user) return *user;
  return std::unexpected(fmt::format("查不到用户 {}", wanted));
}

std::expected<std::vector<ForgeItem>, std::string> list_items(ForgeKind kind, const ForgeRepo& repo,
                                                              std::string_view token, ForgeItemKind item_kind,
                                                              bool open_only, const ForgeRequestOptions& options) {
  if (item_kind == ForgeItemKind::Discussions) {
    if (kind == ForgeKind::GitHub) return std::unexpected("该类别暂不支持（方案 L1 只读范围）");
    return std::unexpected(fmt::format("{} 没有 Discussions 概念（仅 GitHub 有）", "GitLab"));
  }
  const bool github = kind == ForgeKind::GitHub;
  std::string_view collection = "issues";
  if (item_kind == ForgeItemKind::PullRequests) collection = github ? "pulls" : "merge_requests";
  if (item_kind == ForgeItemKind::Milestones) collection = "milestones";
  const std::string url =
      fmt::format("{}/{}/{}/{}?state={}&per_page=50", forge_api_base(kind, repo.host), github ? "repos" : "projects",
                  project_path(repo, kind), collection, state_filter(kind, item_kind, open_only));
  auto answer = get(kind, repo, token, url, options);
  if (!answer) return std::unexpected(std::move(answer.error()));
  std::vector<ForgeItem> items;
  if (!answer->is_array()) return items;
  for (const auto& element : *answer) {
    if (item_kind == ForgeItemKind::Milestones)
      items.push_back(read_forge_milestone(element, kind));
    else if (auto item = read_forge_item(element, kind, item_kind))
      items.push_back(std::move(*item));
  }
  return items;
}

std::expected<ItemActivity, std::string> item_activity(ForgeKind kind, const ForgeRepo& repo, std::string_view token,
                                                       ForgeItemKind item_kind, std::uint64_t number,
                                                       const ForgeRequestOptions& options) {
  ItemActivity activity;
  if (item_kind == ForgeItemKind::Milestones || item_kind == ForgeItemKind::Discussions) return activity;
  const bool github = kind == ForgeKind::GitHub;
  const bool request = item_kind == ForgeItemKind::PullRequests;
  const std::string base = forge_api_base(kind, repo.host);
  const std::string path = project_path(repo, kind);
  const std::string comments_url =
      github ? fmt::format("{}/repos/{}/issues/{}/comments?per_page=50", base, path, number)
             : fmt::format("{}/projects/{}/{}/{}/notes?per_page=50", base, path, request ? "merge_requests" : "issues",
                           number);
  auto comments = get(kind, repo, token, comments_url, options);
  if (!comments) return std::unexpected(std::move(comments.error()));
  if (comments->is_array())
    for (const auto& element : *comments) activity.comments.push_back(read_forge_comment(element, kind));
  if (!request) return activity;

  const std::string reviews_url = github ? fmt::format("{}/repos/{}/pulls/{}/reviews?per_page=50", base, path, number)
                                         : fmt::format("{}/projects/{}/merge_requests/{}/approvals", base, path, number);
  auto reviews = get(kind, repo, token, reviews_url, options);
  if (!reviews) {
    activity.review_error = std::move(reviews.error());
    return activity;
  }
  const Json* list = &*reviews;
  if (!github) {
    const auto approved = reviews->is_object() ? reviews->find("approved_by") : reviews->end();
    list = reviews->is_object() && approved != reviews->end() ? &*approved : nullptr;
  }
  if (list != nullptr && list->is_array())
    for (const auto& element : *list)
      if (auto review = read_forge_review(element, kind)) activity.reviews.push_back(std::move(*review));
  return activity;
}

std::optional<ForgeNamespace> parse_gitlab_namespace(const Json& element) {
  const auto id = id_member(element);
  if (!id) return std::nullopt;
  ForgeNamespace space;
  space.id = *id;
  space.full_path = text_member(element, "full_path");
  space.name = text_member(element, "name");
  if (base::is_unicode_blank(space.full_path)) space.full_path = space.name;
  if (base::is_unicode_blank(space.full_path)) return std::nullopt;
  if (base::is_unicode_blank(space.name)) space.name = space.full_path;
  space.is_group = text_member(element, "kind") != "user";
  return space;
}

std::vector<ForgeNamespace> github_namespaces(const Json& user, const Json& orgs) {
  std::vector<ForgeNamespace> spaces;
  const auto add = [&spaces](const Json& entry, bool group) {
    const std::string login = text_member(entry, "login");
    if (base::is_unicode_blank(login)) return;
    spaces.push_back(ForgeNamespace{login, login, id_member(entry).value_or(0), group});
  };
  add(user, false);
  if (orgs.is_array())
    for (const auto& org : orgs) add(org, true);
  return spaces;
}

std::expected<std::vector<ForgeNamespace>, std::string> list_namespaces(ForgeKind kind, const ForgeRepo& repo,
                                                                        std::string_view token,
                                                                        const ForgeRequestOptions& options) {
  const std::string base = forge_api_base(kind, repo.host);
  std::vector<ForgeNamespace> spaces;
  if (kind == ForgeKind::GitLab) {
    auto answer = get(kind, repo, token, base + "/namespaces?per_page=100", options);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (answer->is_array())
      for (const auto& element : *answer)
        if (auto space = parse_gitlab_namespace(element)) spaces.push_back(std::move(*space));
  } else {
    auto user = get(kind, repo, token, base + "/user", options);
    if (!user) return std::unexpected(std::move(user.error()));
    auto orgs = get(kind, repo, token, base + "/user/orgs?per_page=100", options);
    if (!orgs) return std::unexpected(std::move(orgs.error()));
    spaces = github_namespaces(*user, *orgs);
  }
  if (spaces.empty())
    return std::unexpected("这台 host 上没拉到任何命名空间（token 权限或 host 不对？）—— 列表来自平台 API");
  return spaces;
}

}  // namespace zelt::git
