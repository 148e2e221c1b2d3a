// Test helpers of the session's checkpoints: a session on conversation "conv-a" whose project is
// a committed git repository driven by the real `git` (or a plain folder). Tests only.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "ai/checkpoints/checkpoint_git.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_testing.hpp"
#include "ai/session/tool_exec/result_markers.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
struct Session;
}

namespace zelt::session::testing {

inline void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
inline std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct CheckpointedSession {
  zelt::testing::ScopedTempDir project;
  Session session = session_with(std::make_shared<RecordingServices>());
  explicit CheckpointedSession(bool git = true) {
    const auto& root = project.path();
    write(root / "a.txt", "one\n");
    if (git) {
      for (std::vector<std::string> args : {std::vector<std::string>{"init", "-q"},
                                            {"config", "user.name", "T"},
                                            {"config", "user.email", "t@example.invalid"},
                                            {"add", "."},
                                            {"commit", "-q", "-m", "c"}})
        EXPECT_TRUE(checkpoints::run_checkpoint_git(root, args));
    }
    session.config.project_root = root.string();
    session.conversation_id = "conv-a";
    conversation::ConversationMeta meta;
    meta.id = "conv-a";
    meta.turn_count = 1;
    session.conversations.push_back(meta);
    session.conversation.turn_count = 1;
    chat::UiMessage before;
    before.text = "before";
    session.mutable_ui_messages().push_back(before);
  }
  std::string marker(std::string_view action, std::string_view args) {
    return apply_checkpoint_marker(session, "checkpoint",
                                   std::string("__CHECKPOINT_V2__\n") + std::string(action) + "\n" + std::string(args));
  }
};

}  // namespace zelt::session::testing
