#include "ai/builtin_tools/forge_services.hpp"

#include "ai/builtin_tools/service_slot.hpp"

namespace zelt::tools::builtin {
namespace {

ServiceSlot<ForgeServices>& forge_slot() {
  static ServiceSlot<ForgeServices> slot;
  return slot;
}

}  // namespace

std::string_view forge_platform_word(ForgePlatform platform) {
  return platform == ForgePlatform::GitLab ? "GitLab" : "GitHub";
}

std::string fmt_owner_repo(const ForgeRepoContext& repo) { return repo.owner + "/" + repo.name; }

void install_forge_services(ForgeServices services) { forge_slot().install(std::move(services)); }

std::shared_ptr<const ForgeServices> forge_services() { return forge_slot().get(); }

bool forge_tool_available(const ForgeServices& s) {
  return s.resolve_forge_repo && s.list_forge_items && s.get_forge_item_comments && s.write_forge_item &&
         s.forge_item_web_url && s.resolve_forge_account && s.list_forge_namespaces && s.create_forge_repo &&
         s.is_name_taken_error && s.repo_slug && s.last_namespace_for_host && s.set_git_remote;
}

bool remote_setting_available(const ForgeServices& s) { return s.check_remote_url && s.set_git_remote; }

}  // namespace zelt::tools::builtin
