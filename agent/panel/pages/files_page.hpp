// The project file page: walks the folders of the agent's project, opens a text file in an editor
// and writes it back, all through the agent, which decides which folder an empty path lists and
// which paths may be read or written (the panel never opens a project file itself). Nothing is
// requested before the browse button; every request blocks the frame it was clicked in. GUI thread
// only.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelt::panel {

struct AgentClient;

struct FilesPageState {
  std::string files_folder;                  // the folder the last listing named; empty before one
  std::vector<nlohmann::json> files_entries;  // that listing's entries
  std::string files_path;                    // the file to open and to save
  std::string files_content;                 // the open file's text, edited in place
  std::string files_status;
};

// Lists `files_folder`: a success takes the reply's `path` and `entries` (empty when not a text or
// not an array); a failure only writes its error into the status.
void reload_file_listing(const AgentClient& client, FilesPageState& state);

void draw_files_page(const AgentClient& client, bool english, FilesPageState& state);

}  // namespace zelt::panel
