#include "memory/context/compaction_markers.hpp"

#include <string>

#include <gtest/gtest.h>

#include "ai/conversation_fts/archives.hpp"

namespace zelt::context {
namespace {

chat::ChatMessage tool_result(std::string text, std::string name = "read_file") {
  chat::ChatMessage m = chat::text_message("tool", std::move(text));
  m.tool_call_id = "c1";
  m.name = std::move(name);
  return m;
}

std::string text_of(const chat::ChatMessage& m) { return *m.content_text(); }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// What truncation makes of one result: the head of 2/5 of the limit, the marker with the limit
// and the length before the cut, the tail up to the limit; results that fit, spilled results and
// the wider limit of the web tools stay whole.
TEST(TruncateToolResults, CutsHeadAndTailAroundTheMarker) {
  const std::string long_text = repeat("a", 2500) + repeat("b", 2500);
  const std::string old_marker_text = repeat("h", 3000) + "\n…（工具输出已裁剪至 1000 字符，原文共 9000 字符）\n" + repeat("t", 3000);
  const struct {
    const char* label;
    chat::ChatMessage message;
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"5000 characters at limit 2000", tool_result(long_text), 2000,
       repeat("a", 800) + "\n…（工具输出已裁剪至 2000 字符，原文共 5000 字符）\n" + repeat("b", 1200)},
      {"web_search keeps 4000", tool_result(repeat("w", 3000), "web_search"), 1000, repeat("w", 3000)},
      {"fetch_url is cut at 4000", tool_result(repeat("f", 5000), "fetch_url"), 1000,
       repeat("f", 1600) + "\n…（工具输出已裁剪至 4000 字符，原文共 5000 字符）\n" + repeat("f", 2400)},
      {"exactly the limit", tool_result(repeat("x", 2000)), 2000, repeat("x", 2000)},
      {"spilled", tool_result("[tool result spilled · memory_id=3]" + repeat("s", 5000)), 1000,
       "[tool result spilled · memory_id=3]" + repeat("s", 5000)},
      // The old marker line goes; the new marker counts the 6000 characters around it.
      {"an earlier cut is cut again", tool_result(old_marker_text), 2000,
       repeat("h", 800) + "\n…（工具输出已裁剪至 2000 字符，原文共 6000 字符）\n" + repeat("t", 1200)},
      // Without the old marker line the text fits: it stays as it was, marker and all.
      {"an earlier cut that fits", tool_result(old_marker_text), 6000, old_marker_text},
      {"ideographs are cut between characters", tool_result(repeat("中", 30)), 10, repeat("中", 4) +
       "\n…（工具输出已裁剪至 10 字符，原文共 30 字符）\n" + repeat("中", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<chat::ChatMessage> messages{c.message};
    truncate_tool_results(messages, c.limit, false, std::nullopt, false, 0);
    EXPECT_EQ(text_of(messages[0]), c.expected);
  }
}

TEST(TruncateToolResults, ProtectionSkipsTheWindowAndOnlyUserAndAssistantTextsAreLeftAlone) {
  const std::string big = repeat("z", 3000);
  std::vector<chat::ChatMessage> messages{tool_result(big), chat::text_message("user", big),
                                          chat::text_message("assistant", big), tool_result(big)};
  truncate_tool_results(messages, 1000, true, std::nullopt, true, 3);
  EXPECT_EQ(text_of(messages[0]), repeat("z", 400) + "\n…(tool output truncated to 1000 chars, original 3000 chars)\n" +
                                       repeat("z", 600));
  EXPECT_EQ(text_of(messages[1]), big);
  EXPECT_EQ(text_of(messages[2]), big);
  EXPECT_EQ(text_of(messages[3]), big) << "inside the protected window";
  truncate_tool_results(messages, 1000, true, std::nullopt, false, 3);
  EXPECT_NE(text_of(messages[3]), big) << "without protection the window is cut too";
}

TEST(TruncateToolResults, TheFullTextsAreArchivedUnderTheIdentity) {
  const std::string big = repeat("q", 3000);
  std::vector<chat::ChatMessage> messages{tool_result(big)};
  truncate_tool_results(messages, 1000, false, ArchiveIdentity{"conv-trim", "assistant", std::nullopt, "标题"}, false, 0);
  std::size_t archives = 0;
  for (const auto& entry : std::filesystem::directory_iterator(conversation_fts::archives_dir()))
    if (entry.path().filename().string().starts_with("conv-trim")) ++archives;
  EXPECT_EQ(archives, 1u);
}

TEST(CompactionMarkers, AlreadyCompactedTextsAreRecognisedByAnyMarker) {
  const struct {
    const char* text;
    bool compacted;
  } cases[] = {
      {"[工具结果已外置 · memory_id=1]", true},  {"[tool result spilled · memory_id=1]", true},
      {"x\n…（工具输出已裁剪至 10 字符，原文共 20 字符）\ny", true}, {"he said truncated to 5 words", true},
      {"abc…(已截断)", true},                   {"abc\n…(truncated)", true},
      {"a plain result", false},                 {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_already_compacted(c.text), c.compacted);
  }
}

TEST(CompactionMarkers, DuplicateNotesOfToolResultsAreRewritten) {
  const std::string note = std::string("（") + std::string(kDuplicateResultNote) + "，见上文）";
  std::vector<chat::ChatMessage> messages{tool_result(note), chat::text_message("user", note)};
  dedupe_repeated_tool_result(messages);
  EXPECT_EQ(text_of(messages[0]), kDuplicateResultReplacement);
  EXPECT_EQ(text_of(messages[1]), note);
}

}  // namespace
}  // namespace zelt::context
