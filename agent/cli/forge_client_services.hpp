// Start-up wiring of the git forge client (git/) into the forge tool's service table
// (tools::builtin::ForgeServices): the reads, item addresses and namespace lists over the
// client's own records, the credential the client chose carried as the records' opaque state.
#pragma once

namespace zelt::cli {

// Installs the forge client's slots of the table, keeping every other installed slot.
void install_forge_client_services();

}  // namespace zelt::cli
