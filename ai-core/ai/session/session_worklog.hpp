// The work log a session writes its settled items to and whose tail the runtime context shows:
// the project's `.zelt-agent/worklog.md` when a project root is set, else the one under the data
// directory. Task runs, which keep a work log of their own, come with the task runs themselves.
// Session thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zelt::session {

struct Session;

struct SessionWorklog {
  std::filesystem::path path;
  // How the runtime context names the file to the model.
  std::string display_name;
  // The project root the file belongs to, for the header of a new file.
  std::optional<std::filesystem::path> project_root;
};

SessionWorklog session_worklog(const Session& session);

}  // namespace zelt::session
