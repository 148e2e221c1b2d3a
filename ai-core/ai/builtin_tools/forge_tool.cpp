#include "ai/builtin_tools/forge_tool.hpp"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ai/tool_catalog/tool_arg_parsers.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;
using ToolText = std::expected<std::string, std::string>;

constexpr std::size_t kListedItems = 30;
constexpr std::size_t kBodyChars = 6000;
constexpr std::size_t kCommentChars = 1500;
constexpr std::size_t kShownComments = 10;

// One call on a resolved repository.
struct RepoCall {
  const nlohmann::json& args;
  const ForgeServices& forge;
  const ForgeRepoContext& repo;
  ForgeItemKind kind;
};

std::unexpected<std::string> refuse(std::string text) { return std::unexpected(std::move(text)); }

std::expected<ForgeItemKind, std::string> kind_arg(const nlohmann::json& args) {
  const auto kind = optional_str_arg(args, "kind");
  if (!kind || *kind == "issues") return ForgeItemKind::Issues;
  if (*kind == "prs" || *kind == "pulls") return ForgeItemKind::Requests;
  if (*kind == "milestones") return ForgeItemKind::Milestones;
  return refuse(fmt::format("kind 不认识：{}（可用 issues / prs / milestones）", *kind));
}

std::expected<std::uint64_t, std::string> number_arg(const nlohmann::json& args) {
  if (auto number = optional_count_arg(args, "number")) return *number;
  return refuse("缺少 `number`（条目编号）");
}

// The item among the open and closed items of the call's kind.
std::expected<ForgeItem, std::string> find_item(const RepoCall& call, std::uint64_t number) {
  auto items = call.forge.list_forge_items(call.repo, call.kind, false);
  if (!items) return refuse(std::move(items.error()));
  const auto found = std::ranges::find(*items, number, &ForgeItem::number);
  if (found == items->end()) return refuse(forge_item_missing_text(call.repo.owner, call.repo.name, number));
  return std::move(*found);
}

ToolText write(const RepoCall& call, std::optional<std::uint64_t> number, const ForgeWrite& operation,
               std::string text) {
  auto written = call.forge.write_forge_item(call.repo, call.kind, number, operation);
  if (!written) return refuse(std::move(written.error()));
  return text;
}

// The number of a created item, "?" when the forge did not say.
std::string created_number(const ForgeCreatedItem& created) {
  return (created.number ? forge_item_display(*created.number, created.web_url) : forge_item_unknown()).number;
}

ToolText list_items(const RepoCall& call) {
  const auto state = optional_str_arg(call.args, "state");
  const bool open_only = !(state == "closed" || state == "all");
  auto items = call.forge.list_forge_items(call.repo, call.kind, open_only);
  if (!items) return refuse(std::move(items.error()));
  const std::string query =
      base::unicode_lower(trimmed_str_arg(call.args, "query"));
  std::vector<const ForgeItem*> kept;
  for (const auto& item : *items) {
    if (query.empty() || base::unicode_lower(item.title).find(query) != std::string::npos ||
        base::unicode_lower(item.author).find(query) != std::string::npos)
      kept.push_back(&item);
  }
  std::string text = fmt::format("{} · {} · {} 条（state={}{}）\n", fmt_owner_repo(call.repo),
                                 forge_platform_word(call.repo.platform), kept.size(), state.value_or("open"),
                                 query.empty() ? "" : fmt::format("，query={}", query));
  text += kForgeExternalContentWarning;
  text += '\n';
  for (std::size_t i = 0; i < std::min(kept.size(), kListedItems); ++i) {
    const ForgeItem& item = *kept[i];
    const std::string labels = item.labels.empty() ? "-" : fmt::format("{}", fmt::join(item.labels, ","));
    text += fmt::format("#{} [{}] {} · @{} · 🏷{} · 💬{}\n  {}\n", item.number, item.state, item.title, item.author,
                        labels, item.comment_count, item.web_url);
  }
  if (kept.size() > kListedItems) text += fmt::format("（只列了前 {} 条，共 {} 条）\n", kListedItems, kept.size());
  return text;
}

ToolText get_item(const RepoCall& call, std::uint64_t number) {
  auto item = find_item(call, number);
  if (!item) return refuse(std::move(item.error()));
  auto comments = call.forge.get_forge_item_comments(call.repo, call.kind, number);
  if (!comments) return refuse(std::move(comments.error()));
  // The warning comes before the title too: the title is also the words of others.
  std::string text = fmt::format("{} #{}（{}）\n{}\n\n{}", fmt_owner_repo(call.repo), number,
                                 forge_platform_word(call.repo.platform), kForgeExternalContentWarning, item->title);
  text += fmt::format("\n状态：{} · 作者：@{}\n", item->state, item->author);
  if (!item->labels.empty()) text += fmt::format("标签：{}\n", fmt::join(item->labels, ", "));
  if (!base::is_unicode_blank(item->body)) text += fmt::format("\n--- 正文 ---\n{}\n", cut_text_middle(item->body, kBodyChars));
  if (!comments->empty()) {
    text += fmt::format("\n--- 评论（{} 条）---\n", comments->size());
    const std::size_t first = comments->size() - std::min(comments->size(), kShownComments);
    for (std::size_t i = first; i < comments->size(); ++i) {
      const auto& comment = (*comments)[i];
      text += fmt::format("@{}（{}）：{}\n", comment.author, comment.time, cut_text_middle(comment.body, kCommentChars));
    }
  }
  return text;
}

ToolText edit_item(const RepoCall& call, std::uint64_t number) {
  auto item = find_item(call, number);
  if (!item) return refuse(std::move(item.error()));
  const auto title = optional_str_arg(call.args, "title");
  const auto body = optional_str_arg(call.args, "body");
  if (!title && !body) return refuse("title 与 body 至少要给一个 —— 两个都省略等于什么都没改，不发这次写");
  ForgeEdit edit{title.value_or(item->title), body.value_or(item->body)};
  if (base::is_unicode_blank(edit.title)) return refuse("标题不能改成空");
  return write(call, number, edit,
               fmt::format("✅ 已更新 {} #{}（{}）", fmt_owner_repo(call.repo), number,
                           forge_platform_word(call.repo.platform)));
}

ToolText delete_item(const RepoCall& call, std::uint64_t number) {
  auto expected = required_str_arg(call.args, "expected_title");
  if (!expected) return refuse(std::move(expected.error()));
  auto item = find_item(call, number);
  if (!item) return refuse(std::move(item.error()));
  const std::string given = base::trimmed_unicode_space(*expected);
  if (given.empty()) return refuse("删除必须带 `expected_title`（这一条**现在**的标题）—— 先 `get` 看一眼再删");
  const std::string current = base::trimmed_unicode_space(item->title);
  if (given != current)
    return refuse(fmt::format(
        "标题对不上，**没有删除任何东西**。\n你给的：`{}`\n服务器上这一条现在的标题：`{}`\n先确认是不是要删这一条（编号可能记错了）。",
        given, current));
  const std::string url = call.forge.forge_item_web_url(call.repo, number, call.kind == ForgeItemKind::Requests);
  return write(call, number, ForgeDelete{},
               fmt::format("✅ 已删除 {} #{}「{}」\n（**不可逆**：平台侧没有回收站。{}\nGitHub 的 PR 删不了，只能关闭 —— "
                           "那条本工具会如实报错。）",
                           fmt_owner_repo(call.repo), number, current, url));
}

nlohmann::json labels_of(const nlohmann::json& args) {
  const auto labels = args.find("labels");
  return labels == args.end() ? nlohmann::json() : *labels;
}

ToolText create_item(const RepoCall& call) {
  auto title = required_str_arg(call.args, "title");
  if (!title) return refuse(std::move(title.error()));
  if (base::is_unicode_blank(*title)) return refuse("标题必填");
  const std::string body = optional_str_arg(call.args, "body").value_or("");
  ForgeWrite operation = ForgeCreateItem{*title, body, collect_json_string_items(labels_of(call.args))};
  if (call.kind == ForgeItemKind::Milestones)
    operation = ForgeCreateMilestone{*title, optional_str_arg(call.args, "due").value_or(""), body};
  auto created = call.forge.write_forge_item(call.repo, call.kind, std::nullopt, operation);
  if (!created) return refuse(std::move(created.error()));
  return fmt::format("✅ 已创建 {} #{} {}", fmt_owner_repo(call.repo), created_number(*created), created->web_url);
}

ToolText create_request(const RepoCall& call) {
  auto title = required_str_arg(call.args, "title");
  if (!title) return refuse(std::move(title.error()));
  if (base::is_unicode_blank(*title)) return refuse("标题必填");
  auto head = required_str_arg(call.args, "head");
  if (!head) return refuse(std::move(head.error()));
  auto base = required_str_arg(call.args, "base");
  if (!base) return refuse(std::move(base.error()));
  if (base::is_unicode_blank(*head) || base::is_unicode_blank(*base))
    return refuse("源分支（head）与目标分支（base）都必填 —— 建 PR 必须说清**从哪合到哪**");
  auto created = call.forge.write_forge_item(
      call.repo, ForgeItemKind::Requests, std::nullopt,
      ForgeCreateRequest{*title, *head, *base, optional_str_arg(call.args, "body").value_or("")});
  if (!created) return refuse(std::move(created.error()));
  return fmt::format("✅ 已创建 {} PR/MR #{} {}\n（**不会自动合并**：合并与批准不在 AI 工具面，要你本人点头）",
                     fmt_owner_repo(call.repo), created_number(*created), created->web_url);
}

// The namespace of a new repository: the one asked for when it is listed, else the first listed
// of the remote's owner, the one last used on the host and the first personal one.
std::expected<ForgeNamespace, std::string> choose_namespace(const nlohmann::json& args, const ForgeServices& forge,
                                                            const ForgeAccount& account,
                                                            const std::vector<ForgeNamespace>& listed) {
  std::vector<std::string> paths;
  for (const auto& space : listed) paths.push_back(space.path);
  const auto listed_as = [&](std::string_view path) { return std::ranges::find(listed, path, &ForgeNamespace::path); };
  const std::string asked = base::trimmed_unicode_space(optional_str_arg(args, "namespace").value_or(""));
  if (!asked.empty()) {
    if (const auto found = listed_as(asked); found != listed.end()) return *found;
    return refuse(fmt::format(
        "命名空间 `{}` 不在这台服务器上你可用的列表里 —— 可用的有：{}\n（**不要凭空编一个**；要在新组下建库得先去平台上把组建出来）",
        asked, fmt::join(paths, "、")));
  }
  std::vector<std::string> candidates;
  const auto add = [&candidates](std::optional<std::string> candidate) {
    if (candidate && std::ranges::find(candidates, *candidate) == candidates.end()) candidates.push_back(*candidate);
  };
  add(account.remote_owner);
  add(forge.last_namespace_for_host(account.host));
  const auto personal = std::ranges::find(listed, ForgeNamespaceKind::Personal, &ForgeNamespace::kind);
  if (personal != listed.end()) add(personal->path);
  for (const auto& candidate : candidates)
    if (const auto found = listed_as(candidate); found != listed.end()) return *found;
  return refuse(fmt::format("没定下命名空间 —— 这台服务器上可用的有：{}", fmt::join(paths, "、")));
}

ToolText create_repo(const nlohmann::json& args, const ForgeServices& forge, const fs::path& project) {
  auto name = required_str_arg(args, "name");
  if (!name) return refuse(std::move(name.error()));
  if (base::is_unicode_blank(*name)) return refuse("仓库名不能为空");
  const std::string slug = forge.repo_slug(*name);
  const std::string visibility = optional_str_arg(args, "visibility").value_or("private");
  if (visibility != "private" && visibility != "internal" && visibility != "public")
    return refuse(fmt::format(
        "visibility 不认识：{}（可用 private / internal / public；GitHub 没有 internal ⇒ 会如实拒绝，不偷降级成 private）",
        visibility));
  auto account = forge.resolve_forge_account(project);
  if (!account) return refuse(std::move(account.error()));
  auto listed = forge.list_forge_namespaces(*account);
  if (!listed) return refuse(std::move(listed.error()));
  auto space = choose_namespace(args, forge, *account, *listed);
  if (!space) return refuse(std::move(space.error()));

  auto created = forge.create_forge_repo(*account, *space, slug, visibility);
  if (!created) {
    if (forge.is_name_taken_error(created.error()))
      return fmt::format(
          "⚠ {} 的 `{}` 下已经有同名仓库了（平台原话：{}）\n💡 如果**就是**你要的那个：让我用 `git set_remote` 把本地 origin "
          "指过去（地址形如 https://{}/{}/{}.git），不用重建。",
          account->host, space->path, created.error(), account->host, space->path, slug);
    return refuse(fmt::format("❌ 建库失败（**远端没有新建任何东西**）：{}", created.error()));
  }
  std::string text = fmt::format("✅ 已在 {} 的 `{}` 下创建 `{}`（{}）\n{}", account->host, space->path, slug, visibility,
                                 created->web_url);
  if (!flag_arg_unless_false(args, "set_origin")) return text;
  auto change = forge.set_git_remote(project, "origin", created->clone_url);
  if (!change) {
    const auto& failure = change.error();
    const std::string reason =
        failure.kind == GitRunFailure::Kind::NotStarted ? fmt::format("无法执行 git：{}", failure.text) : failure.text;
    return text + fmt::format(
                      "\n⚠ 仓库**已经建好**了（地址见上，远端不受影响），只是本地 origin 没落上：{}\n（可以让我用 `git "
                      "set_remote` 重试）",
                      reason);
  }
  if (*change == RemoteChange::Unchanged) return text + fmt::format("\n✅ 本地 origin 本来就是它：{}", created->clone_url);
  return text + fmt::format("\n✅ 本地 origin 已指向 {}（**不会自动推送** —— 要推的话说一声）", created->clone_url);
}

ToolText run_on_repo(const RepoCall& call, std::string_view action) {
  const bool needs_number = action == "get" || action == "comment" || action == "assign" || action == "set_state" ||
                            action == "edit_issue" || action == "delete_issue";
  std::uint64_t number = 0;
  if (needs_number) {
    auto read = number_arg(call.args);
    if (!read) return refuse(std::move(read.error()));
    number = *read;
  }
  const std::string owner_repo = fmt_owner_repo(call.repo);
  if (action == "list") return list_items(call);
  if (action == "get") return get_item(call, number);
  if (action == "comment") {
    auto body = required_str_arg(call.args, "body");
    if (!body) return refuse(std::move(body.error()));
    if (base::is_unicode_blank(*body)) return refuse("评论正文不能为空");
    return write(call, number, ForgeAddComment{*body},
                 fmt::format("✅ 已评论 {} #{}（{}）", owner_repo, number, forge_platform_word(call.repo.platform)));
  }
  if (action == "assign") {
    const auto flag = call.args.find("assign");
    const bool assign = flag == call.args.end() || !flag->is_boolean() || flag->get<bool>();
    std::optional<std::string> login = base::trimmed_unicode_space(optional_str_arg(call.args, "login").value_or(""));
    if (login->empty()) login.reset();
    return write(call, number, ForgeAssign{assign, login},
                 fmt::format("✅ 已{} {} #{}", assign ? "认领" : "取消认领", owner_repo, number));
  }
  if (action == "set_state") {
    const bool open = true_flag_arg(call.args, "open");
    return write(call, number, ForgeSetState{open},
                 fmt::format("✅ 已{} {} #{}", open ? "重新打开" : "关闭", owner_repo, number));
  }
  if (action == "create") return create_item(call);
  if (action == "create_pr") return create_request(call);
  if (action == "edit_issue") return edit_item(call, number);
  if (action == "delete_issue") return delete_item(call, number);
  return refuse(fmt::format(
      "action 不认识：{}（可用 list / get / comment / assign / set_state / create / create_repo / create_pr / edit_issue "
      "/ delete_issue）",
      action));
}

}  // namespace

std::string cut_text_middle(std::string_view text, std::size_t limit) {
  const std::size_t chars = base::count_chars(text);
  if (chars <= limit) return std::string(text);
  return fmt::format("{}\n…（中间省略 {} 字）…\n{}", base::prefix_chars(text, limit * 3 / 4), chars - limit,
                     base::suffix_chars(text, limit / 4));
}

ToolText forge_tool(const nlohmann::json& arguments, const ToolContext& context, const ForgeServices& forge) {
  auto action = required_str_arg(arguments, "action");
  if (!action) return refuse(std::move(action.error()));
  const auto& project_root = context_config(context).project_root;
  if (!project_root || base::is_unicode_blank(*project_root)) return refuse("没有打开项目 —— 协作面按项目远端认仓库");
  if (!forge_tool_available(forge)) return refuse(std::string(kForgeUnavailable));
  const fs::path project(*project_root);
  if (*action == "create_repo") return create_repo(arguments, forge, project);

  auto repo = forge.resolve_forge_repo(project);
  if (!repo) return refuse(std::move(repo.error()));
  auto kind = kind_arg(arguments);
  if (!kind) return refuse(std::move(kind.error()));
  return run_on_repo(RepoCall{arguments, forge, *repo, *kind}, *action);
}

}  // namespace zelt::tools::builtin
