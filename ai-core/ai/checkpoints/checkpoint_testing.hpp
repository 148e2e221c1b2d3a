// Test helpers: a throw-away git repository driven by the real `git`, and a small conversation
// capture. Tests only.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_create.hpp"
#include "ai/checkpoints/checkpoint_git.hpp"
#include "ai/tasks/project_key.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::checkpoints::testing {

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fresh repository with a local identity, so commits of the test need no user configuration.
class GitRepo {
 public:
  GitRepo() {
    git({"init", "-q", "-b", "main"});
    git({"config", "user.name", "Test"});
    git({"config", "user.email", "test@example.invalid"});
  }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::string git(const std::vector<std::string>& args) const {
    auto out = run_checkpoint_git(root(), args);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().message);
    return out ? *out : std::string{};
  }
  void write(const std::string& relative, const std::string& text) const { write_file(root() / relative, text); }

 private:
  zelt::testing::ScopedTempDir dir_;
};

inline ConversationCapture capture_of(std::string id, std::uint64_t turn_count = 0) {
  ConversationCapture capture;
  capture.snapshot.meta.id = std::move(id);
  capture.snapshot.meta.turn_count = turn_count;
  return capture;
}

inline CheckpointV2Meta meta_of(std::string id, std::int64_t created_at, const std::filesystem::path& root) {
  CheckpointV2Meta meta;
  meta.id = std::move(id);
  meta.project_key = tasks::project_key(root);
  meta.created_at = created_at;
  return meta;
}

// Writes the records as the store does: a folder with meta.json each, and the index lines.
inline void store(const std::filesystem::path& root, const std::vector<CheckpointV2Meta>& metas, const std::string& extra_lines) {
  const auto folder = checkpoint_project_dir(tasks::project_key(root));
  std::string index = extra_lines;
  for (const auto& m : metas) {
    write_file(folder / m.id / kCheckpointMetaFile, record::to_text_pretty(m));
    index += record::to_text_compact(m) + "\r\n";
  }
  write_file(folder / kCheckpointIndexFile, index);
}

}  // namespace zelt::checkpoints::testing
