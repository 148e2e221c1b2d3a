#include "agent/cli/forge_client_services.hpp"

#include <memory>
#include <string>
#include <utility>

#include "ai/builtin_tools/forge_services.hpp"
#include "base/overloaded.hpp"
#include "git/forge/forge_reads.hpp"
#include "git/forge/forge_write.hpp"
#include "git/forge/git_remote.hpp"
#include "git/forge/repo_create.hpp"
#include "git/forge_context.hpp"
#include "git/git_settings.hpp"

namespace zelt::cli {
namespace {

namespace builtin = tools::builtin;

// What the client keeps in a repository context or an account: the forge, the repository (only
// its host for an account) and the token of the credential it chose.
struct ClientState {
  git::ForgeKind kind = git::ForgeKind::GitHub;
  git::ForgeRepo repo;
  base::Secret token;
};

builtin::ForgePlatform platform_of(git::ForgeKind kind) {
  return kind == git::ForgeKind::GitLab ? builtin::ForgePlatform::GitLab : builtin::ForgePlatform::GitHub;
}

const ClientState& state_of(const std::shared_ptr<const void>& opaque) {
  return *static_cast<const ClientState*>(opaque.get());
}

git::ForgeItemKind item_kind(builtin::ForgeItemKind kind) {
  switch (kind) {
    case builtin::ForgeItemKind::Issues: return git::ForgeItemKind::Issues;
    case builtin::ForgeItemKind::Requests: return git::ForgeItemKind::PullRequests;
    case builtin::ForgeItemKind::Milestones: return git::ForgeItemKind::Milestones;
  }
  return git::ForgeItemKind::Issues;
}

builtin::ForgeItem tool_item(git::ForgeItem item) {
  return builtin::ForgeItem{item.number,        std::move(item.title),  std::move(item.body), std::move(item.state),
                            std::move(item.author), std::move(item.labels), std::move(item.url), item.comments};
}

// The client's action for one of the tool's writes.
git::ForgeWriteAction client_action(const builtin::ForgeWrite& write) {
  return std::visit(
      base::Overloaded{
          [](const builtin::ForgeCreateItem& w) -> git::ForgeWriteAction {
            return git::write::CreateIssue{w.title, w.body, w.labels};
          },
          [](const builtin::ForgeCreateMilestone& w) -> git::ForgeWriteAction {
            return git::write::CreateMilestone{w.title, w.due, w.body};
          },
          [](const builtin::ForgeAddComment& w) -> git::ForgeWriteAction { return git::write::Comment{w.body}; },
          [](const builtin::ForgeSetState& w) -> git::ForgeWriteAction { return git::write::SetState{w.open}; },
          [](const builtin::ForgeAssign& w) -> git::ForgeWriteAction { return git::write::Assign{w.login, w.assign}; },
          [](const builtin::ForgeEdit& w) -> git::ForgeWriteAction { return git::write::Edit{w.title, w.body}; },
          [](const builtin::ForgeDelete&) -> git::ForgeWriteAction { return git::write::Delete{}; },
          [](const builtin::ForgeCreateRequest& w) -> git::ForgeWriteAction {
            return git::write::CreatePullRequest{w.title, w.body, w.head, w.base};
          },
      },
      write);
}

git::RepoVisibility visibility_of(std::string_view word) {
  if (word == "public") return git::RepoVisibility::Public;
  if (word == "internal") return git::RepoVisibility::Internal;
  return git::RepoVisibility::Private;
}

builtin::GitRunFailure tool_failure(git::RemoteFailure failure) {
  if (auto* not_started = std::get_if<git::git_run::NotStarted>(&failure))
    return {builtin::GitRunFailure::Kind::NotStarted, std::move(not_started->text)};
  return {builtin::GitRunFailure::Kind::Failed, std::move(std::get<git::git_run::Failed>(failure).text)};
}

}  // namespace

void install_forge_client_services() {
  builtin::ForgeServices services = *builtin::forge_services();
  // Each action reads the project's remote, `git.json` and the secrets anew.
  services.resolve_forge_repo =
      [](const std::filesystem::path& project) -> std::expected<builtin::ForgeRepoContext, std::string> {
    auto context = git::forge_repo_context(project);
    if (!context) return std::unexpected(std::move(context.error()));
    builtin::ForgeRepoContext repo{platform_of(context->kind), context->remote.host, context->remote.owner,
                                   context->remote.name, nullptr};
    repo.client_state = std::make_shared<const ClientState>(
        ClientState{context->kind, std::move(context->remote), std::move(context->token)});
    return repo;
  };
  services.resolve_forge_account =
      [](const std::filesystem::path& project) -> std::expected<builtin::ForgeAccount, std::string> {
    auto context = git::forge_create_context(project);
    if (!context) return std::unexpected(std::move(context.error()));
    builtin::ForgeAccount account{platform_of(context->kind), context->api_host, std::move(context->owner), nullptr};
    account.client_state = std::make_shared<const ClientState>(
        ClientState{context->kind, git::ForgeRepo{context->api_host, "", ""}, std::move(context->token)});
    return account;
  };
  services.last_namespace_for_host = [](std::string_view host) {
    return git::last_namespace_for_host(git::load_git_ui_state(git::git_json_path()), host);
  };
  services.list_forge_items = [](const builtin::ForgeRepoContext& context, builtin::ForgeItemKind kind, bool open_only)
      -> std::expected<std::vector<builtin::ForgeItem>, std::string> {
    const ClientState& state = state_of(context.client_state);
    auto items = git::list_items(state.kind, state.repo, state.token.reveal(), item_kind(kind), open_only);
    if (!items) return std::unexpected(std::move(items.error()));
    std::vector<builtin::ForgeItem> out;
    for (auto& item : *items) out.push_back(tool_item(std::move(item)));
    return out;
  };
  services.get_forge_item_comments = [](const builtin::ForgeRepoContext& context, builtin::ForgeItemKind kind,
                                        std::uint64_t number)
      -> std::expected<std::vector<builtin::ForgeItemComment>, std::string> {
    const ClientState& state = state_of(context.client_state);
    auto activity = git::item_activity(state.kind, state.repo, state.token.reveal(), item_kind(kind), number);
    if (!activity) return std::unexpected(std::move(activity.error()));
    std::vector<builtin::ForgeItemComment> out;
    for (auto& comment : activity->comments)
      out.push_back({std::move(comment.author), std::move(comment.body), std::move(comment.created_at)});
    return out;
  };
  services.forge_item_web_url = [](const builtin::ForgeRepoContext& context, std::uint64_t number, bool request) {
    const ClientState& state = state_of(context.client_state);
    return git::item_web_url(state.kind, state.repo, number, request);
  };
  services.list_forge_namespaces =
      [](const builtin::ForgeAccount& account) -> std::expected<std::vector<builtin::ForgeNamespace>, std::string> {
    const ClientState& state = state_of(account.client_state);
    auto spaces = git::list_namespaces(state.kind, state.repo, state.token.reveal());
    if (!spaces) return std::unexpected(std::move(spaces.error()));
    std::vector<builtin::ForgeNamespace> out;
    for (auto& space : *spaces)
      out.push_back({std::move(space.full_path), space.id,
                     space.is_group ? builtin::ForgeNamespaceKind::Group : builtin::ForgeNamespaceKind::Personal});
    return out;
  };
  services.repo_slug = [](std::string_view name) { return git::repo_slug(name); };
  // One request a write; never retried.
  services.write_forge_item = [](const builtin::ForgeRepoContext& context, builtin::ForgeItemKind kind,
                                 std::optional<std::uint64_t> number,
                                 const builtin::ForgeWrite& write) -> std::expected<builtin::ForgeCreatedItem, std::string> {
    const ClientState& state = state_of(context.client_state);
    auto written = git::perform_forge_write(state.kind, state.repo, item_kind(kind), number.value_or(0),
                                            client_action(write), state.token.reveal());
    if (!written) return std::unexpected(std::move(written.error()));
    if (!written->created) return builtin::ForgeCreatedItem{};
    return builtin::ForgeCreatedItem{written->created->number, std::move(written->created->url)};
  };
  services.create_forge_repo = [](const builtin::ForgeAccount& account, const builtin::ForgeNamespace& space,
                                  std::string_view slug,
                                  std::string_view visibility) -> std::expected<builtin::ForgeCreatedRepo, std::string> {
    const ClientState& state = state_of(account.client_state);
    const git::CreateRepoOptions options{space.path, std::string(slug), space.id,
                                         space.kind == builtin::ForgeNamespaceKind::Group, visibility_of(visibility)};
    auto created = git::create_repo(state.kind, account.host, options, state.token.reveal());
    if (!created) return std::unexpected(std::move(created.error()));
    return builtin::ForgeCreatedRepo{std::move(created->clone_url), std::move(created->web_url)};
  };
  services.is_name_taken_error = [](std::string_view error) { return git::is_already_exists_error(error); };
  services.check_remote_url = [](std::string_view url) -> std::expected<std::string, builtin::RemoteUrlProblem> {
    auto checked = git::check_remote_url(url);
    if (checked) return std::move(*checked);
    switch (checked.error()) {
      case git::RemoteUrlProblem::Empty: return std::unexpected(builtin::RemoteUrlProblem::Empty);
      case git::RemoteUrlProblem::HasWhitespace: return std::unexpected(builtin::RemoteUrlProblem::HasWhitespace);
      case git::RemoteUrlProblem::Unrecognised: break;
    }
    return std::unexpected(builtin::RemoteUrlProblem::Unrecognised);
  };
  services.set_git_remote = [](const std::filesystem::path& project, std::string_view name,
                               std::string_view url) -> std::expected<builtin::RemoteChange, builtin::GitRunFailure> {
    auto change = git::set_remote_url(project, name, url);
    if (!change) return std::unexpected(tool_failure(std::move(change.error())));
    switch (*change) {
      case git::RemoteChange::Added: return builtin::RemoteChange::Added;
      case git::RemoteChange::Updated: return builtin::RemoteChange::Updated;
      case git::RemoteChange::Unchanged: break;
    }
    return builtin::RemoteChange::Unchanged;
  };
  builtin::install_forge_services(std::move(services));
}

}  // namespace zelt::cli
