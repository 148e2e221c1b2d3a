// Start-up wiring of the workspace lease (ai/workspace_lease) into both of its slots: the lease
// slot of the shell guards (WorkspaceLeaseServices) and the dispatcher's workspace lock over it.
#pragma once

namespace zelt::cli {

// Installs the lease into tools::builtin::install_workspace_lease_services, and
// DispatchServices::acquire_workspace_lock as tools::builtin::workspace_lock_via_lease(),
// keeping every other installed slot.
void install_workspace_lease_services();

}  // namespace zelt::cli
