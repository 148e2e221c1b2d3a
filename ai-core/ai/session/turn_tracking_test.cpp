#include "ai/session/turn_tracking.hpp"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::session {
namespace {

using nlohmann::json;

struct TrackingFixture : ::testing::Test {
  zelt::testing::ScopedTempDir project;
  Session session;
  void SetUp() override { session.config.project_root = project.path().string(); }
  const verify::VerificationEvidence& evidence() const { return session.turn_tracking.evidence; }
  void write(const std::string& path, const std::string& content = "x\n") {
    std::filesystem::create_directories((project / path).parent_path());
    std::ofstream(project / path) << content;
    record_tool_effects(session, "write_file", json{{"path", path}, {"content", content}}, "ok", true);
  }
  void shell(const std::string& command, int exit_code, const std::string& extra = "") {
    record_tool_effects(session, "run_shell_command", json{{"command", command}},
                        fmt::format("{}exit_code: {}", extra, exit_code), true);
  }
};

TEST_F(TrackingFixture, ASourceWriteAfterPassingTestsMakesThemStale) {
  shell("cargo test", 0, "test result: ok. 3 passed\n");
  EXPECT_TRUE(evidence().tests_ran);
  EXPECT_TRUE(evidence().tests_passed);
  EXPECT_EQ(session.turn_tracking.last_exit_code, 0u);
  write("src/main.rs");
  EXPECT_TRUE(evidence().tests_stale);
  EXPECT_FALSE(evidence().tests_ran);
  EXPECT_FALSE(evidence().tests_passed);
  EXPECT_EQ(evidence().written_files, (std::vector<std::string>{"src/main.rs"}));
  EXPECT_EQ(evidence().changed_lines, 1u);
}

TEST_F(TrackingFixture, ADocumentWriteClearsNeitherDiagnosticsNorRaisesTheBuildNotice) {
  session.config.task.completion_criteria.artifact_paths = {"dist/app"};
  std::filesystem::create_directories(project / "dist");
  std::ofstream(project / "dist/app") << "binary";
  record_tool_effects(session, "get_diagnostics", json::object(), R"({"errors": 2, "warnings": 1})", true);
  EXPECT_TRUE(session.turn_tracking.diagnostics_checked);
  EXPECT_EQ(evidence().diagnostics_error_count, 2u);
  shell("cargo build --release", 0);
  EXPECT_TRUE(evidence().artifacts_checked);
  write("README.md");
  EXPECT_TRUE(session.turn_tracking.diagnostics_checked);
  EXPECT_FALSE(evidence().artifact_note.has_value() &&
               *evidence().artifact_note == std::string(kWrittenAfterBuildNotice));
}

TEST_F(TrackingFixture, AFailedBuildNeedsArtifactPathsForItsNotice) {
  shell("cargo build", 101);
  EXPECT_FALSE(evidence().artifact_note);
  EXPECT_FALSE(evidence().artifacts_checked);
  session.config.task.completion_criteria.artifact_paths = {"target/app"};
  shell("cargo build", 101);
  EXPECT_EQ(evidence().artifact_note, std::string(kBuildFailedNotice));
  EXPECT_TRUE(evidence().artifacts_checked);
  EXPECT_FALSE(evidence().artifacts_fresh);
  EXPECT_EQ(session.turn_tracking.last_exit_code, 101u);
}

TEST_F(TrackingFixture, ASourceWriteAfterAGoodBuildBringsTheNotice) {
  session.config.task.completion_criteria.artifact_paths = {"dist/app"};
  write("src/main.rs");
  std::filesystem::create_directories(project / "dist");
  std::ofstream(project / "dist/app") << "binary";
  std::filesystem::last_write_time(project / "dist/app",
                                   std::filesystem::last_write_time(project / "src/main.rs") + std::chrono::seconds(5));
  shell("cargo build", 0);
  EXPECT_TRUE(evidence().artifacts_fresh);
  EXPECT_FALSE(evidence().artifact_note);
  write("src/lib.rs");
  EXPECT_FALSE(evidence().artifacts_fresh);
  EXPECT_EQ(evidence().artifact_note, std::string(kWrittenAfterBuildNotice));
}

TEST_F(TrackingFixture, AConfigurationWriteIsCheckedForItsSyntax) {
  write("app.json", "{\"a\": 1}");
  EXPECT_TRUE(session.turn_tracking.config_written);
  EXPECT_TRUE(evidence().config_syntax_ok);
  write("bad.json", "{\"a\": ");
  EXPECT_FALSE(evidence().config_syntax_ok);
  EXPECT_EQ(evidence().diagnostics_error_count, 1u);
}

TEST_F(TrackingFixture, ShellWritesMakeTheLineCountUnboundedAndPassingCommandsCount) {
  shell("ls", 0);
  EXPECT_TRUE(evidence().smoke_ok);
  record_tool_effects(session, "run_shell_command", json{{"command", "echo hi > src/gen.rs"}}, "exit_code: 0", true);
  EXPECT_EQ(evidence().changed_lines, std::numeric_limits<std::uint64_t>::max());
  EXPECT_FALSE(evidence().smoke_ok);  // the command wrote source: no passing check
  EXPECT_TRUE(evidence().tests_stale);
}

TEST_F(TrackingFixture, TheSixtyFifthOutcomeEvictsOne) {
  for (int i = 0; i < 65; ++i) shell(fmt::format("echo {}", i), 0);
  EXPECT_EQ(session.turn_tracking.command_outcomes.size(), 64u);
  shell("echo 64", 0);  // a known call replaces its own entry
  EXPECT_EQ(session.turn_tracking.command_outcomes.size(), 64u);
}

TEST_F(TrackingFixture, ARepeatedCallReplaysItsOutcome) {
  shell("cargo test", 1, "test result: FAILED. 1 failed\n");
  reset_turn_tracking(session);
  EXPECT_FALSE(evidence().tests_ran);
  replay_command_outcome(session, "run_shell_command", json{{"command", "cargo test"}});
  EXPECT_TRUE(evidence().tests_ran);
  EXPECT_FALSE(evidence().tests_passed);
  EXPECT_EQ(session.turn_tracking.last_exit_code, 1u);
  replay_command_outcome(session, "run_shell_command", json{{"command", "never ran"}});
  EXPECT_EQ(session.turn_tracking.last_exit_code, 1u);
}

TEST_F(TrackingFixture, DelegatedWritesAreListedOnce) {
  track_tool_call_targets(session, "write_file", json{{"path", "src/a.rs"}});
  track_tool_call_targets(session, "write_file", json{{"path", "src/a.rs"}});
  track_tool_call_targets(session, "write_file", json{{"path", "  "}});
  EXPECT_EQ(evidence().written_files, (std::vector<std::string>{"src/a.rs"}));
  EXPECT_EQ(written_files_verification_need(session), verify::WriteLevel::Script);
  reset_turn_tracking(session);
  EXPECT_EQ(written_files_verification_need(session), verify::WriteLevel::Asset);
}

TEST_F(TrackingFixture, TheArtifactsNoteListsAtMostTwentyExistingPathsOncePerTurn) {
  for (int i = 0; i < 25; ++i) write(fmt::format("out/f{:02}.txt", i));
  record_tool_effects(session, "write_file", json{{"path", "missing.txt"}, {"content", "x"}}, "ok", true);
  session.mutable_ui_messages().push_back(chat::ui_text_message(chat::UiRole::Assistant, "完成"));
  append_artifacts_note(session);
  const auto& text = session.ui_messages().back().text;
  ASSERT_TRUE(text.starts_with("完成\n\n[[artifacts]]\nout/f00.txt\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3 + 19);
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("missing.txt")));
  write("late.txt");
  append_artifacts_note(session);
  EXPECT_EQ(session.ui_messages().size(), 1u);
  EXPECT_THAT(session.ui_messages().back().text, ::testing::Not(::testing::HasSubstr("late.txt")));
}

TEST_F(TrackingFixture, WithoutAnAssistantMessageTheNoteIsASystemMessage) {
  write(std::string("a.txt"));
  std::string absolute = (project / "a.txt").string();
  record_tool_effects(session, "write_file", json{{"path", absolute}, {"content", "x"}}, "ok", true);
  append_artifacts_note(session);
  ASSERT_EQ(session.ui_messages().size(), 1u);
  EXPECT_EQ(session.ui_messages()[0].role, chat::UiRole::System);
  EXPECT_EQ(session.ui_messages()[0].text, "[[artifacts]]\na.txt");
}

TEST_F(TrackingFixture, TheBuiltInServicesFeedAndReadTheAccount) {
  auto& services = services_of(session);
  services.note_tool_outcome(session, "write_file", json{{"path", "src/a.py"}, {"content", "x"}}, "ok", true);
  EXPECT_EQ(services.snapshot_verification_evidence(session).written_files, (std::vector<std::string>{"src/a.py"}));
}

}  // namespace
}  // namespace zelt::session
