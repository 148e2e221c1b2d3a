// The git forge client as the forge tool and `git set_remote` use it: the repository the project's
// remote names, the items, comments and writes of its forge, repository creation, and the checks
// and changes of a local remote. The client (its HTTP requests, credentials and git remote
// commands) is a later subsystem; until it installs its table here, every slot is empty, the two
// bodies that need it count as unregistered (so the model is not offered them) and a direct call
// answers kForgeUnavailable. Credentials stay inside the client: the records below carry an
// opaque handle of the client's own instead. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelt::tools::builtin {

enum class ForgePlatform { GitHub, GitLab };

// "GitHub" or "GitLab", as the tool's texts name the platform.
std::string_view forge_platform_word(ForgePlatform platform);

// The repository the project's remote names on its forge.
struct ForgeRepoContext {
  ForgePlatform platform = ForgePlatform::GitHub;
  std::string host;
  std::string owner;  // user, organisation or namespace path
  std::string name;
  // The client's own state of this repository (the credential it chose); never read here.
  std::shared_ptr<const void> client_state;
};

// "{owner}/{name}".
std::string fmt_owner_repo(const ForgeRepoContext& repo);

// What a listing covers: issues, pull or merge requests, milestones.
enum class ForgeItemKind { Issues, Requests, Milestones };

// One entry of a listing.
struct ForgeItem {
  std::uint64_t number = 0;
  std::string title;
  std::string body;
  std::string state;
  std::string author;
  std::vector<std::string> labels;
  std::string web_url;
  std::uint32_t comment_count = 0;
};

struct ForgeItemComment {
  std::string author;
  std::string body;
  std::string time;  // as the forge gives it
};

// A created item: its number (absent when the forge did not say) and web address (may be empty).
struct ForgeCreatedItem {
  std::optional<std::uint64_t> number;
  std::string web_url;
};

// The writes, one per writing action.
struct ForgeCreateItem {
  std::string title, body;
  std::vector<std::string> labels;
};
struct ForgeCreateMilestone {
  std::string title, due, body;
};
struct ForgeAddComment {
  std::string body;
};
struct ForgeSetState {
  bool open = false;
};
struct ForgeAssign {
  bool assign = true;
  std::optional<std::string> login;  // none: the credential's own account
};
struct ForgeEdit {
  std::string title, body;
};
struct ForgeDelete {};
struct ForgeCreateRequest {
  std::string title, head, base, body;
};
using ForgeWrite = std::variant<ForgeCreateItem, ForgeCreateMilestone, ForgeAddComment, ForgeSetState, ForgeAssign,
                                ForgeEdit, ForgeDelete, ForgeCreateRequest>;

// The account a new repository is created with.
struct ForgeAccount {
  ForgePlatform platform = ForgePlatform::GitHub;
  std::string host;
  std::optional<std::string> remote_owner;  // the owner of the project's current remote, when readable
  std::shared_ptr<const void> client_state;
};

enum class ForgeNamespaceKind { Personal, Group };

struct ForgeNamespace {
  std::string path;
  std::uint64_t id = 0;
  ForgeNamespaceKind kind = ForgeNamespaceKind::Personal;
};

struct ForgeCreatedRepo {
  std::string clone_url;
  std::string web_url;
};

// Why a remote address typed by the model was refused.
enum class RemoteUrlProblem { Empty, HasWhitespace, Unrecognised };
// What setting a local remote did.
enum class RemoteChange { Added, Updated, Unchanged };
// A git run that failed: git ran and refused (its message), or could not be started (the system's
// text).
struct GitRunFailure {
  enum class Kind { Failed, NotStarted };
  Kind kind = Kind::Failed;
  std::string text;
};

struct ForgeServices {
  // The repository of the project folder's remote and stored bindings, or the client's error.
  std::function<std::expected<ForgeRepoContext, std::string>(const std::filesystem::path& project)>
      resolve_forge_repo;
  // One listing of up to 50 items of `kind`; open ones only, or open and closed.
  std::function<std::expected<std::vector<ForgeItem>, std::string>(const ForgeRepoContext&, ForgeItemKind,
                                                                   bool open_only)>
      list_forge_items;
  // The comments of an item, in their order.
  std::function<std::expected<std::vector<ForgeItemComment>, std::string>(const ForgeRepoContext&, ForgeItemKind,
                                                                          std::uint64_t number)>
      get_forge_item_comments;
  // One write; the created item for the creating writes, an empty record for the rest.
  std::function<std::expected<ForgeCreatedItem, std::string>(const ForgeRepoContext&, ForgeItemKind,
                                                             std::optional<std::uint64_t> number, const ForgeWrite&)>
      write_forge_item;
  // The browser address of an item (an issue, or a pull or merge request).
  std::function<std::string(const ForgeRepoContext&, std::uint64_t number, bool request)> forge_item_web_url;
  // The account to create repositories with, for the project folder.
  std::function<std::expected<ForgeAccount, std::string>(const std::filesystem::path& project)> resolve_forge_account;
  // The namespaces the account may create in; an empty list is the client's error.
  std::function<std::expected<std::vector<ForgeNamespace>, std::string>(const ForgeAccount&)> list_forge_namespaces;
  std::function<std::expected<ForgeCreatedRepo, std::string>(const ForgeAccount&, const ForgeNamespace&,
                                                             std::string_view slug, std::string_view visibility)>
      create_forge_repo;
  // Whether a creation error says the name is taken.
  std::function<bool(std::string_view error)> is_name_taken_error;
  // The name of a new repository made from what the user asked for.
  std::function<std::string(std::string_view name)> repo_slug;
  // The namespace last used on `host`, when one was remembered and is not blank.
  std::function<std::optional<std::string>(std::string_view host)> last_namespace_for_host;
  // The trimmed address, or why it cannot be a remote.
  std::function<std::expected<std::string, RemoteUrlProblem>(std::string_view url)> check_remote_url;
  // Adds, changes or leaves the remote `name` of the project folder.
  std::function<std::expected<RemoteChange, GitRunFailure>(const std::filesystem::path& project, std::string_view name,
                                                           std::string_view url)>
      set_git_remote;
};

// Installs the forge client's table. Call at start-up.
void install_forge_services(ForgeServices services);

// The installed table (an empty one until the client installs it).
std::shared_ptr<const ForgeServices> forge_services();

// Whether the slots of the forge tool, or of `git set_remote`, are all filled.
bool forge_tool_available(const ForgeServices& services);
bool remote_setting_available(const ForgeServices& services);

// The answer of a forge road while its client is missing.
inline constexpr std::string_view kForgeUnavailable = "代码托管平台客户端在此构建中不可用";

}  // namespace zelt::tools::builtin
