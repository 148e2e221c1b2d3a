#include "ai/conversation_fts/archives.hpp"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ai/conversation_fts/fts_testing.hpp"
#include "ai/conversation_fts/transcript_text.hpp"
#include "base/text_truncate.hpp"

namespace zelt::conversation_fts {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;

class ArchivesTest : public testing::FtsTest {
 protected:
  void SetUp() override {
    FtsTest::SetUp();
    remove_index_file();
  }
  static std::vector<std::string> archive_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(archives_dir(), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::filesystem::path file_of(std::string_view entry_id) {
    const auto at = entry_id.find("#archive-");
    return archives_dir() / fmt::format("{}-{}.json", sanitize_name_component(entry_id.substr(0, at)),
                                        entry_id.substr(at + 9));
  }
  // The (title, body, updated_at, project_root type) of the row of `conv_id`.
  static std::tuple<std::string, std::string, std::int64_t, sqlite::ColumnType> row_of(std::string_view conv_id) {
    sqlite::Database db = open_index();
    auto select = db.prepare("SELECT title, body, updated_at, project_root FROM conversation_fts WHERE conv_id = ?1");
    EXPECT_TRUE(select->bind(1, conv_id));
    EXPECT_EQ(select->step(), true);
    return {select->text(0).value_or("?"), select->text(1).value_or("?"), select->int64(2).value_or(-1),
            select->column_type(3)};
  }
};

TEST_F(ArchivesTest, ACompactionArchiveIsOneCompactFileAndOneRow) {
  const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  const auto entry = archive_before_compaction("conv-1", "ops", std::nullopt, "标题 " + vaulted_secret(),
                                               "user: 你好 " + vaulted_secret());
  ASSERT_TRUE(entry);
  EXPECT_THAT(*entry, MatchesRegex("conv-1#archive-[0-9]+-[0-9]+"));
  const std::string text = read(file_of(*entry));
  EXPECT_THAT(text, Not(HasSubstr(vaulted_secret())));
  EXPECT_THAT(text, Not(HasSubstr("\n")));
  const auto value = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, _] : value.items()) keys.push_back(key);
  EXPECT_THAT(keys, ElementsAre("agent_id", "body", "conv_id", "entry_id", "label", "project_root", "title",
                                "updated_at"));
  EXPECT_EQ(value["label"], "压缩前");
  EXPECT_TRUE(value["project_root"].is_null());
  EXPECT_GE(value["updated_at"].get<std::int64_t>(), before);

  const auto [title, body, updated_at, root_type] = row_of(*entry);
  EXPECT_EQ(title, fmt::format("归档（压缩前）· {}", value["title"].get<std::string>()));
  EXPECT_EQ(body, value["body"]);
  EXPECT_EQ(updated_at, value["updated_at"]);
  EXPECT_EQ(root_type, sqlite::ColumnType::Null);
  EXPECT_EQ(read_archive_body(*entry), value["body"].get<std::string>());
}

TEST_F(ArchivesTest, BlankBodiesWriteNothing) {
  EXPECT_FALSE(archive_before_compaction("c", "a", std::nullopt, "t", " \n\t "));
  EXPECT_FALSE(archive_before_trimming("c", "a", std::nullopt, "t", {"", "  "}));
  EXPECT_FALSE(archive_before_trimming("c", "a", std::nullopt, "t", {}));
  EXPECT_THAT(archive_names(), IsEmpty());
  EXPECT_THAT(row_ids(), IsEmpty());
  EXPECT_EQ(log_count("[ai.fts]"), 0u);
}

TEST_F(ArchivesTest, TrimmingBodiesTakeEachTextOnceUpToTheCap) {
  const std::string a(50000, 'a');
  const std::string b(50000, 'b');
  const struct { std::vector<std::string> texts; std::string body; } cases[] = {
      {{"a", "a", " "}, "a"},
      {{" x ", "y", " x "}, " x \n\ny"},
      {{a, b}, a + "\n\n" + std::string(29998, 'b')},
      {{std::string(80000, 'c'), "more"}, std::string(80000, 'c')},
      {{std::string(79999, 'c'), "more"}, std::string(79999, 'c')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.front().substr(0, 10));
    EXPECT_EQ(trimming_archive_body(c.texts), c.body);
  }
  const auto entry = archive_before_trimming("conv-t", "a", std::string("/p"), "t", {"a", "a", ""});
  ASSERT_TRUE(entry);
  EXPECT_THAT(*entry, MatchesRegex("conv-t#archive-p[0-9]+-[0-9]+"));
  EXPECT_EQ(read_archive_body(*entry), "a");
  EXPECT_EQ(std::get<0>(row_of(*entry)), "归档（裁剪前）· t");
}

TEST_F(ArchivesTest, UnsafeIdsBecomeSafeFileNamesAndReadBack) {
  const auto entry = archive_before_compaction("my.conv/é", "a", std::nullopt, "t", "user: body");
  ASSERT_TRUE(entry);
  EXPECT_THAT(*entry, ::testing::StartsWith("my.conv/é#archive-"));
  ASSERT_EQ(archive_names().size(), 1u);
  EXPECT_THAT(archive_names()[0], ::testing::StartsWith("my_conv__-"));
  EXPECT_EQ(read_archive_body(*entry), "user: body");
}

TEST_F(ArchivesTest, MalformedEntryIdsReadNothing) {
  for (const char* id : {"#archive-x", "x#archive-", "x", "", "x#archive-missing"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(read_archive_body(id));
  }
}

TEST_F(ArchivesTest, OldArchivesArePrunedWithTheirRowsWhenTheNextIsWritten) {
  const auto old_entry = archive_before_compaction("conv-p", "a", std::nullopt, "t", "user: 很旧");
  const auto recent_entry = archive_before_trimming("conv-p", "a", std::nullopt, "t", {"较新"});
  const auto other = archive_before_compaction("conv-q", "a", std::nullopt, "t", "user: 别的会话");
  ASSERT_TRUE(old_entry && recent_entry && other);
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(file_of(*old_entry), now - std::chrono::hours(24 * 31));
  std::filesystem::last_write_time(file_of(*recent_entry), now - std::chrono::hours(24 * 29));
  std::filesystem::last_write_time(file_of(*other), now - std::chrono::hours(24 * 31));

  const auto next = archive_before_compaction("conv-p", "a", std::nullopt, "t", "user: 最新");
  ASSERT_TRUE(next);
  EXPECT_FALSE(std::filesystem::exists(file_of(*old_entry)));
  EXPECT_TRUE(std::filesystem::exists(file_of(*recent_entry)));
  EXPECT_TRUE(std::filesystem::exists(file_of(*other)));  // another conversation is not pruned
  std::vector<std::string> expected = {*recent_entry, *other, *next};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(row_ids(), expected);
}

TEST_F(ArchivesTest, PruningKeepsTheNewestWithinTheLimit) {
  std::filesystem::create_directories(archives_dir());
  const auto now = std::filesystem::file_time_type::clock::now();
  std::vector<ArchiveFile> files;
  for (int i = 0; i < 4; ++i) {
    const auto path = archives_dir() / fmt::format("c-{}.json", i);
    write_file(path, i == 0 ? "not json" : "{}");
    // Files 1 and 2 share a time: the one listed first counts as older.
    const int age = i == 0 ? 3 : i == 3 ? 0 : 2;
    files.push_back({path, now - std::chrono::hours(age)});
  }
  prune_archive_files(files, 2, now);
  EXPECT_THAT(archive_names(), ElementsAre("c-2.json", "c-3.json"));
}

TEST_F(ArchivesTest, IndexingArchiveFilesReadsWhatItCan) {
  std::filesystem::create_directories(archives_dir());
  write_file(archives_dir() / "a-1.json",
             R"({"agent_id":"x","body":"b1","conv_id":"a","entry_id":"a#archive-1","title":"T","updated_at":"soon"})");
  write_file(archives_dir() / "b-1.json",
             R"({"agent_id":"x","body":"b2","entry_id":"b#archive-1","label":"裁剪前","project_root":"/r","title":"U","updated_at":9223372036854775808})");
  write_file(archives_dir() / "c-1.json", R"({"agent_id":"x","body":"b3","entry_id":"c#archive-1"})");
  write_file(archives_dir() / "d-1.json", "{broken");
  write_file(archives_dir() / "e-1.json",
             R"({"agent_id":"x","body":"b5","entry_id":"e#archive-1","title":"V","updated_at":42})");
  sqlite::Database db = open_index();
  EXPECT_EQ(index_archive_files(db), 3u);
  EXPECT_THAT(row_ids(), ElementsAre("a#archive-1", "b#archive-1", "e#archive-1"));
  EXPECT_EQ(row_of("a#archive-1"), std::make_tuple("归档（压缩前）· T", "b1", 0, sqlite::ColumnType::Null));
  EXPECT_EQ(row_of("b#archive-1"), std::make_tuple("归档（裁剪前）· U", "b2", 0, sqlite::ColumnType::Text));
  EXPECT_EQ(std::get<2>(row_of("e#archive-1")), 42);
}

TEST(TranscriptText, OneLinePerMessageWithTextOrToolCalls) {
  chat::ChatMessage parts;
  parts.role = "assistant";
  parts.content = nlohmann::json::array({{{"type", "text"}, {"text", "ignored"}}});
  parts.tool_calls = std::vector<chat::ToolCall>{{"1", "function", {"a", "{}", std::nullopt}},
                                                 {"2", "function", {"b", "{}", std::nullopt}}};
  chat::ChatMessage empty;
  empty.role = "tool";
  chat::ChatMessage blank = chat::text_message("user", "  ");
  blank.tool_calls = std::vector<chat::ToolCall>{};
  const std::vector<chat::ChatMessage> messages = {chat::text_message("user", " 你好 "), empty, blank, parts,
                                                   chat::text_message("assistant", "完成")};
  EXPECT_EQ(render_transcript_text(messages), "user:  你好 \nassistant: （调用工具: a, b）\nassistant: 完成");
  EXPECT_EQ(render_transcript_text({}), "");
  const std::vector<chat::ChatMessage> long_one = {chat::text_message("user", std::string(90000, 'z'))};
  EXPECT_EQ(base::count_chars(render_transcript_text(long_one)), 80000u);
}

TEST(TranscriptText, NameComponentsKeepOnlyAsciiLettersDigitsAndDashes) {
  const struct { std::string_view in, out; } cases[] = {
      {"abc-XYZ-019", "abc-XYZ-019"}, {"a.b", "a_b"}, {"é", "_"}, {"中文", "__"},
      {"a/b\\c:d", "a_b_c_d"},         {"\xff" "x", "_x"}, {"", ""}, {"😀_", "__"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize_name_component(c.in), c.out);
  }
}

}  // namespace
}  // namespace zelt::conversation_fts
