#include "agent/cli/workspace_lease_services.hpp"

#include <memory>
#include <utility>

#include "ai/builtin_tools/shell_guards.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/write_leases.hpp"
#include "ai/workspace_lease/workspace_lease.hpp"

namespace zelt::cli {

void install_workspace_lease_services() {
  tools::builtin::WorkspaceLeaseServices lease;
  // The pass-through flag asks for nothing the in-process lease does differently.
  lease.acquire_workspace_lease = [](const std::filesystem::path& root, std::chrono::seconds wait, bool,
                                     bool interactive) {
    using Answer = tools::builtin::WorkspaceLeaseAnswer;
    auto held = workspace_lease::acquire_workspace_lease(
        root, wait, interactive ? workspace_lease::LeaseCaller::Interactive : workspace_lease::LeaseCaller::Background);
    if (!held) return Answer{Answer::State::Busy, nullptr, {}};
    return Answer{Answer::State::Held, std::make_shared<workspace_lease::WorkspaceLease>(std::move(*held)), {}};
  };
  // An interactive caller that finds the workspace held pre-empts one background task run, as a
  // writer of a file does; the lease is asked for once more afterwards.
  lease.acquire_interactive_write_lock = [](const std::filesystem::path&) {
    return tools::acquire_interactive_write_lock().has_value();
  };
  tools::builtin::install_workspace_lease_services(std::move(lease));
  tools::DispatchServices services = *tools::dispatch_services();
  services.acquire_workspace_lock = tools::builtin::workspace_lock_via_lease();
  tools::install_dispatch_services(std::move(services));
}

}  // namespace zelt::cli
