#include "git/forge/forge_write_request.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "base/utf8.hpp"

namespace zelt::git {
namespace {

using Json = nlohmann::json;
using http::Method;
using Built = std::expected<ForgeWriteRequest, std::string>;

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

bool blank(std::string_view text) { return base::is_unicode_blank(text); }

template <typename... Ts>
bool holds_any(const ForgeWriteAction& action) {
  return (std::holds_alternative<Ts>(action) || ...);
}

// A GraphQL string value: quotes and backslashes escaped, control characters as \u escapes.
std::string graphql_string(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string join(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ',';
    out += text;
  }
  return out;
}

// The URLs of one item on one forge.
struct Urls {
  ForgeKind kind;
  std::string base;
  std::string path;
  std::string collection;  // GitLab: "merge_requests" or "issues"
  std::uint64_t number;

  bool github() const { return kind == ForgeKind::GitHub; }
  // GitHub issues/{n}, GitLab {collection}/{n}.
  std::string item() const {
    return github() ? fmt::format("{}/repos/{}/issues/{}", base, path, number)
                    : fmt::format("{}/projects/{}/{}/{}", base, path, collection, number);
  }
  std::string pull() const {
    return github() ? fmt::format("{}/repos/{}/pulls/{}", base, path, number)
                    : fmt::format("{}/projects/{}/merge_requests/{}", base, path, number);
  }
  std::string repo(std::string_view tail) const {
    return github() ? fmt::format("{}/repos/{}/{}", base, path, tail) : fmt::format("{}/projects/{}/{}", base, path, tail);
  }
  std::string milestone() const { return repo(fmt::format("milestones/{}", number)); }
};

Built request(Method method, std::string url, std::optional<Json> body = std::nullopt) {
  return ForgeWriteRequest{method, std::move(url), std::move(body)};
}

// The checks every action passes first.
std::optional<std::string_view> first_check(const ForgeWriteAction& action, ForgeItemKind item_kind) {
  if (std::holds_alternative<write::CreateIssue>(action) && item_kind != ForgeItemKind::Issues)
    return "新建 issue 请在 Issues 类别下操作";
  if (holds_any<write::CreateIssue, write::CreatePullRequest, write::CreateMilestone>(action)) return std::nullopt;
  if (item_kind == ForgeItemKind::Milestones && !std::holds_alternative<write::SetMilestoneState>(action))
    return "里程碑只支持「关闭 / 重开」（编辑里程碑请到网页；认领/评论是 issue 与 PR·MR 的事）";
  if (std::holds_alternative<write::SetReady>(action) && item_kind != ForgeItemKind::PullRequests)
    return "「标记为可评审」只对 PR/MR 有意义";
  return std::nullopt;
}

}  // namespace

void put_nonblank(Json& object, std::string_view key, std::string_view text) {
  if (!blank(text)) object[std::string(key)] = std::string(text);
}

std::vector<std::string> labels_missing_from(const std::vector<std::string>& from, const std::vector<std::string>& other) {
  std::vector<std::string> out;
  for (const auto& label : from)
    if (std::find(other.begin(), other.end(), label) == other.end()) out.push_back(label);
  return out;
}

std::string assignees_url(ForgeKind kind, const ForgeRepo& repo, ForgeItemKind item_kind, std::uint64_t number) {
  const std::string base = forge_api_base(kind, repo.host);
  const std::string path = project_path(repo, kind);
  if (kind == ForgeKind::GitHub) return fmt::format("{}/repos/{}/issues/{}/assignees", base, path, number);
  return fmt::format("{}/projects/{}/{}/{}", base, path,
                     item_kind == ForgeItemKind::PullRequests ? "merge_requests" : "issues", number);
}

Json assignee_body(ForgeKind kind, const ForgeUser& user, bool assign) {
  if (kind == ForgeKind::GitHub) return Json{{"assignees", Json::array({user.login})}};
  return Json{{"assignee_ids", assign ? Json::array({user.id}) : Json::array()}};
}

std::vector<std::string> distinct_trimmed(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) {
    std::string trimmed = base::trimmed_unicode_space(text);
    if (!trimmed.empty() && std::find(out.begin(), out.end(), trimmed) == out.end()) out.push_back(std::move(trimmed));
  }
  return out;
}

std::string due_date_timestamp(std::string_view text) {
  std::string trimmed = base::trimmed_unicode_space(text);
  if (trimmed.size() == 10) return trimmed + "T00:00:00Z";
  return trimmed;
}

Built build_write_request(ForgeKind kind, const ForgeRepo& repo, ForgeItemKind item_kind, std::uint64_t number,
                          const ForgeWriteAction& action, const std::optional<ForgeUser>& user) {
  if (const auto refused = first_check(action, item_kind)) return refuse(*refused);
  const Urls urls{kind, forge_api_base(kind, repo.host), project_path(repo, kind),
                  item_kind == ForgeItemKind::PullRequests ? "merge_requests" : "issues", number};
  const bool github = kind == ForgeKind::GitHub;
  const bool on_request = item_kind == ForgeItemKind::PullRequests;

  return std::visit(
      base::Overloaded{
          [&](const write::Assign& a) -> Built {
            if (!user) return refuse("认领要先知道当前用户（/user）");
            if (!github && user->id == 0) return refuse("GitLab 认领需要用户数字 id，但 /user 没返回它");
            const Method method = github ? (a.assign ? Method::Post : Method::Delete) : Method::Put;
            return request(method, assignees_url(kind, repo, item_kind, number), assignee_body(kind, *user, a.assign));
          },
          [&](const write::Comment& c) -> Built {
            return request(Method::Post, github ? urls.item() + "/comments" : urls.item() + "/notes", Json{{"body", c.body}});
          },
          [&](const write::SetState& s) -> Built {
            if (github) return request(Method::Patch, urls.item(), Json{{"state", s.open ? "open" : "closed"}});
            return request(Method::Put, urls.item(), Json{{"state_event", s.open ? "reopen" : "close"}});
          },
          [&](const write::SetReady& r) -> Built {
            if (!github) return request(Method::Post, urls.pull() + "/notes", Json{{"body", r.ready ? "/ready" : "/draft"}});
            if (r.ready) return request(Method::Post, urls.pull() + "/ready_for_review");
            const std::string node = base::trimmed_unicode_space(r.node_id);
            if (node.empty())
              return refuse("转回草稿需要 PR 的 GraphQL 全局 id（`node_id`）—— 这次没拿到；点「刷新」重拉一次列表再试");
            const std::string query = fmt::format(
                "mutation {{ convertPullRequestToDraft(input: {{pullRequestId: {}}}) {{ pullRequest {{ isDraft }} }} }}",
                graphql_string(node));
            return request(Method::Post, forge_graphql_endpoint(ForgeKind::GitHub, repo.host), Json{{"query", query}});
          },
          [&](const write::CreateIssue& c) -> Built {
            if (blank(c.title)) return refuse("标题必填");
            Json body = Json::object();
            put_nonblank(body, "title", c.title);
            put_nonblank(body, github ? "body" : "description", c.body);
            if (!c.labels.empty()) body["labels"] = github ? Json(c.labels) : Json(join(c.labels));
            return request(Method::Post, urls.repo("issues"), std::move(body));
          },
          [&](const write::CreatePullRequest& p) -> Built {
            if (blank(p.title) || blank(p.head) || blank(p.base)) return refuse("标题 / 源分支 / 目标分支都必填");
            Json body = Json::object();
            put_nonblank(body, "title", p.title);
            put_nonblank(body, github ? "body" : "description", p.body);
            put_nonblank(body, github ? "head" : "source_branch", p.head);
            put_nonblank(body, github ? "base" : "target_branch", p.base);
            return request(Method::Post, urls.repo(github ? "pulls" : "merge_requests"), std::move(body));
          },
          [&](const write::Approve&) -> Built {
            if (!on_request) return refuse("「审核通过」只对 PR/MR 有意义");
            if (github) return request(Method::Post, urls.pull() + "/reviews", Json{{"event", "APPROVE"}});
            return request(Method::Post, urls.pull() + "/approve");
          },
          [&](const write::Merge&) -> Built {
            if (!on_request) return refuse("「合并」只对 PR/MR 有意义");
            return request(Method::Put, urls.pull() + "/merge");
          },
          [&](const write::Edit& e) -> Built {
            if (blank(e.title)) return refuse("标题不能改成空");
            if (github) return request(Method::Patch, urls.item(), Json{{"title", e.title}, {"body", e.body}});
            return request(Method::Put, urls.item(), Json{{"title", e.title}, {"description", e.body}});
          },
          [&](const write::Delete&) -> Built {
            if (github && on_request)
              return refuse("GitHub 不能删 PR（只能关闭）—— 删除只对 issue 有意义；要撤销请用「关闭」");
            return request(Method::Delete, urls.item());
          },
          [&](const write::EditComment& e) -> Built {
            if (github)
              return request(Method::Patch, urls.repo(fmt::format("issues/comments/{}", e.comment_id)), Json{{"body", e.body}});
            return request(Method::Put, fmt::format("{}/notes/{}", urls.item(), e.comment_id), Json{{"body", e.body}});
          },
          [&](const write::DeleteComment& d) -> Built {
            if (github) return request(Method::Delete, urls.repo(fmt::format("issues/comments/{}", d.comment_id)));
            return request(Method::Delete, fmt::format("{}/notes/{}", urls.item(), d.comment_id));
          },
          [&](const write::RequestReview& r) -> Built {
            if (!on_request) return refuse("「请求评审」只对 PR/MR 有意义");
            if (github)
              return request(r.add ? Method::Post : Method::Delete, urls.pull() + "/requested_reviewers",
                             Json{{"reviewers", Json::array({r.login})}});
            if (!user) return refuse("GitLab 请求评审要先解析该用户的数字 id");
            if (user->id == 0) return refuse("GitLab 请求评审需要用户数字 id，但 /users 没返回它");
            return request(Method::Put, urls.pull(), Json{{"reviewer_ids", r.add ? Json::array({user->id}) : Json::array()}});
          },
          [&](const write::SetLabels& l) -> Built {
            if (github) return request(Method::Put, urls.item() + "/labels", Json{{"labels", l.labels}});
            const auto wanted = distinct_trimmed(l.labels);
            const auto current = distinct_trimmed(l.current);
            Json body = Json::object();
            if (const auto add = labels_missing_from(wanted, current); !add.empty()) body["add_labels"] = join(add);
            if (const auto remove = labels_missing_from(current, wanted); !remove.empty()) body["remove_labels"] = join(remove);
            return request(Method::Put, urls.item(), std::move(body));
          },
          [&](const write::SetMilestoneState& m) -> Built {
            if (github) return request(Method::Patch, urls.milestone(), Json{{"state", m.close ? "closed" : "open"}});
            return request(Method::Put, urls.milestone(), Json{{"state_event", m.close ? "close" : "activate"}});
          },
          [&](const write::CreateMilestone& m) -> Built {
            if (blank(m.title)) return refuse("标题必填");
            Json body = Json::object();
            put_nonblank(body, "title", m.title);
            if (github)
              put_nonblank(body, "due_on", due_date_timestamp(m.due));
            else
              put_nonblank(body, "due_date", m.due);
            put_nonblank(body, "description", m.description);
            return request(Method::Post, urls.repo("milestones"), std::move(body));
          },
      },
      action);
}

}  // namespace zelt::git
