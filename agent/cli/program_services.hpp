// The program's wiring: the services the layers below take from the layers above them, installed
// once a command line has parsed. Each part fills the seams of one area and compiles on its own,
// so that no one file includes the headers of every library; run_agent_main calls them in this
// order (a later part may add to what an earlier one installed).
#pragma once

namespace zelt::cli {

// The model request, the history, the tenant and the confirmation gate of an agent turn.
void install_turn_services();
// The tool bodies the registry offers the model.
void install_tool_bodies();
// The session's own tools and slash commands, the team rooms, workflow runs and the task queue.
void install_team_and_task_services();
// Conversations and their journals, the memory backend, the console's e-mail and channel operations.
void install_store_services();
// The server's route families, the remote listener, and what a serving process starts.
void install_server_services();

}  // namespace zelt::cli
