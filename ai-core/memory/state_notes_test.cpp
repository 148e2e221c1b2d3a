// State notes against the real local store of the test's data directory: the note once, the
// work-log line once a day, and the project ledger its instruction file declares.
#include "memory/state_notes.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"
#include "base/file_bytes.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "memory/store/memory_backend.hpp"
#include "memory/store/memory_operations.hpp"
#include "memory/worklog/worklog_md.hpp"
#include "memory/write_count.hpp"

namespace zelt::memory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path& path) { return base::read_file_bytes(path).value_or(std::nullopt).value_or(""); }
void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}
std::size_t count(std::string_view all, std::string_view part) {
  std::size_t n = 0;
  for (auto at = all.find(part); at != std::string_view::npos; at = all.find(part, at + 1)) ++n;
  return n;
}

class StateNotesTest : public ::testing::Test {
 protected:
  base::WallClock at(base::WallTime when) {
    return [when] { return when; };
  }
  std::size_t notes(std::string_view agent) {
    auto backend = shared_local_backend();
    EXPECT_TRUE(backend);
    auto found = memory_notes_by_type(*backend, "config", agent, 50, root());
    EXPECT_TRUE(found) << found.error().message;
    return found ? found->size() : 0;
  }
  std::string root() const { return root_.path().string(); }
  const base::WallTime day1_ = base::WallTime(std::chrono::seconds(1767225600)) + 10h;
  zelt::testing::ScopedTempDir root_;
};

TEST(LedgerDeclarationTest, WhichLinesDeclareALedger) {
  const struct {
    const char* text;
    std::optional<std::string> path;
  } cases[] = {
      {"- **ledger**: x", std::nullopt},
      {"## Ledger: `x`", "x"},
      {"> 台账：\"x\"", "x"},
      {"Backlog： docs/b.md", std::nullopt},  // a prefix with a full-width colon matches byte for byte
      {"backlog： docs/b.md", "docs/b.md"},
      {"BACKLOG: docs/b.md", "docs/b.md"},
      {"ledger:   \nledger: second", "second"},
      {"intro\n* 台账: `a b.md` \nledger: later", "a b.md"},
      {"no declaration", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(declared_ledger_path(c.text), c.path);
  }
}

TEST_F(StateNotesTest, TheSameTextTwiceOnOneDayIsRecordedOnce) {
  write(root_.path() / "AGENTS.md", "# Project\n> 台账：\"docs/ledger.md\"\n");
  config::testing::LogLines log;
  const std::uint64_t writes = memory_write_count();
  record_state_note(root_.path(), "notes-agent", "config", "   ", "", at(day1_));
  EXPECT_EQ(memory_write_count(), writes);
  EXPECT_FALSE(fs::exists(worklog_md_path(root_.path())));

  record_state_note(root_.path(), "notes-agent", "config", " applied plan\nsecond line ", "", at(day1_));
  record_state_note(root_.path(), "notes-agent", "config", "applied plan\nsecond line", "", at(day1_ + 1h));
  EXPECT_EQ(notes("notes-agent"), 1u);
  EXPECT_EQ(memory_write_count(), writes + 1);
  EXPECT_EQ(count(read(worklog_md_path(root_.path())), "applied plan second line | 出处: config"), 1u);
  const std::string ledger_line = "- [" + base::local_time_text(day1_, "%Y-%m-%d") + "] applied plan second line\n";
  EXPECT_EQ(read(root_.path() / "docs" / "ledger.md"), ledger_line);
  EXPECT_EQ(log.count("[INFO ] [ai.memory] 状态笔记 type=config：applied plan\nsecond line"), 1u);
  EXPECT_EQ(log.count("[INFO ] [ai.memory] 台账已追加一行：docs/ledger.md ← - ["), 1u);

  record_state_note(root_.path(), "notes-agent", "config", "applied plan\nsecond line", "", at(day1_ + 24h));
  EXPECT_EQ(count(read(worklog_md_path(root_.path())), "applied plan second line"), 2u);
  EXPECT_EQ(count(read(root_.path() / "docs" / "ledger.md"), "applied plan second line"), 2u);
}

TEST_F(StateNotesTest, OnlyTheFirstReadableInstructionFileIsScanned) {
  write(root_.path() / "AGENTS.md", "# no ledger here\n");
  write(root_.path() / "CLAUDE.md", "ledger: ledger.md\n");
  record_state_note(root_.path(), "scan-agent", "config", "scanned", "", at(day1_));
  EXPECT_FALSE(fs::exists(root_.path() / "ledger.md"));
  EXPECT_EQ(notes("scan-agent"), 1u);
}

TEST_F(StateNotesTest, ALedgerOutsideTheProjectIsRefused) {
  zelt::testing::ScopedTempDir elsewhere;
  const struct {
    const char* name;
    std::string declared;
    fs::path target;
  } cases[] = {
      {"an absolute path", (elsewhere.path() / "victim.txt").string(), elsewhere.path() / "victim.txt"},
      {"a path up and out", "../" + elsewhere.path().filename().string() + "/up.txt", elsewhere.path() / "up.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(root_.path() / "AGENTS.md", "ledger: " + c.declared + "\n");
    config::testing::LogLines log;
    record_state_note(root_.path(), "refuse-agent", "config", std::string("refused ") + c.name, "", at(day1_));
    EXPECT_FALSE(fs::exists(c.target));
    EXPECT_EQ(log.count("[WARN ] [ai.memory] 台账追加失败（" + c.declared + "）: 台账路径不在项目目录内，已拒绝"), 1u);
  }
}

TEST_F(StateNotesTest, WithoutAProjectTheLogLivesUnderTheDataFolder) {
  record_state_note(std::nullopt, "plain-agent", "config", "no project note", "", at(day1_));
  EXPECT_EQ(count(read(worklog_md_path(std::nullopt)), "] no project note | 出处: config"), 1u);
  EXPECT_FALSE(read(worklog_md_path(std::nullopt)).starts_with("# "));
}

}  // namespace
}  // namespace zelt::memory
