#include "agent/server/ws/ws_connection.hpp"

#include <filesystem>

#include "agent/core/ide_bridge/ide_bridge.hpp"
#include "ai/session/new_session.hpp"
#include "ai/session/session.hpp"
#include "ai/tool_catalog/execute/ide_snapshot.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"

namespace zelt::server {

Result<std::shared_ptr<WsSession>> ws_session_new(std::string client, std::string_view capabilities) {
  auto connection = std::make_shared<WsSession>();
  connection->session_id = "sid-" + base::uuid_v4();
  connection->client = std::move(client);
  std::string_view rest = capabilities;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view item = base::trim_unicode_space(rest.substr(0, comma));
    if (!item.empty()) connection->capabilities.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  auto handle = session::spawn_ide_session_driver(session::open_ide_session());
  if (!handle) return std::unexpected(handle.error());
  connection->handle = std::make_shared<session::SessionHandle>(std::move(*handle));
  connection->pending = std::make_shared<core::IdePendingCalls>();
  // The session's workflow changes go to the IDE of the chat run that is on.
  core::register_ide_workflow_hook();
  return connection;
}

void apply_state_push(WsSession& connection, const chat::AppStateSnapshot& snapshot) {
  tools::write_ide_snapshot(snapshot);
  core::set_ide_capabilities(snapshot.capabilities);
  session::SyncIdeState sync;
  sync.authorized_roots = snapshot.open_project_roots;
  if (snapshot.project_root) {
    std::error_code ec;
    if (std::filesystem::is_directory(*snapshot.project_root, ec)) sync.project_root = snapshot.project_root;
  }
  if (connection.handle) (void)session::send_session_command(*connection.handle, std::move(sync));
}

}  // namespace zelt::server
