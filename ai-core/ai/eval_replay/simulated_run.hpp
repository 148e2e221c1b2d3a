// What one replayed case left behind, gathered when the run ends; the expectation checks judge
// the case from this record alone. Shared with the other runner kinds, so some fields stay empty
// after a replay (`dag_node_retried`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelt::eval_replay {

struct ReplayToolArgs {
  std::string tool;
  std::string arguments;  // as the model sent them
};

struct ReplayVaultEntry {
  std::string id;
  std::string kind;
  std::string note;
};

struct SimulatedRun {
  std::vector<std::string> tool_sequence;  // one tool name per distinct call id, first seen first
  std::vector<std::string> recorded_files;  // `FileNotWritten` paths that exist at the end
  std::vector<ReplayToolArgs> tool_args;    // parallel to `tool_sequence`
  std::vector<std::string> written_files;   // expected files readable as text at the end
  std::vector<std::string> ui_texts;        // "plan gate block {}" lines
  std::vector<std::string> tool_results;
  std::vector<std::string> request_bodies;
  std::vector<std::string> pending_tools;
  std::vector<std::string> orphan_tool_calls;  // "{tool}#{call id}"
  std::vector<std::string> assistant_texts;
  std::vector<ReplayVaultEntry> vault_entries;
  std::optional<std::filesystem::path> workspace;
  std::optional<std::string> turn_error;
  std::map<std::string, std::string> file_contents;  // expected path → text
  std::uint64_t model_requests = 0;
  bool dod_check_fired = false;
  bool dag_node_retried = false;
  std::optional<bool> dod_passed;  // none unless `dod_check_fired`
};

}  // namespace zelt::eval_replay
