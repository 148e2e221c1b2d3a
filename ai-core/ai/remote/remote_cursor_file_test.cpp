// The written form of the pollers' cursor file: member order, indentation, escapes and empty maps,
// and the texts reading back as they were written.
#include "ai/remote/remote_cursor_file.hpp"

#include <string>

#include <gtest/gtest.h>

#include "base/paths.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::remote {
namespace {

TEST(RemoteCursorStore, WrittenIndentedByTwoCursorsFirstIdBeforeAt) {
  CursorStore file;
  file.cursors = {{"telegram", "12345"}, {"wechat", "buf=="}};
  file.seen["telegram:0123456789abcdef"] = {{"abc", 0}, {"m2", -5}};
  file.seen["wechat:fedcba9876543210"] = {{"w1", 1767225600}};
  const std::string text = cursor_store_to_text(file);
  EXPECT_EQ(text,
            "{\n"
            "  \"cursors\": {\n"
            "    \"telegram\": \"12345\",\n"
            "    \"wechat\": \"buf==\"\n"
            "  },\n"
            "  \"seen\": {\n"
            "    \"telegram:0123456789abcdef\": [\n"
            "      {\n"
            "        \"id\": \"abc\",\n"
            "        \"at\": 0\n"
            "      },\n"
            "      {\n"
            "        \"id\": \"m2\",\n"
            "        \"at\": -5\n"
            "      }\n"
            "    ],\n"
            "    \"wechat:fedcba9876543210\": [\n"
            "      {\n"
            "        \"id\": \"w1\",\n"
            "        \"at\": 1767225600\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}");
  EXPECT_EQ(cursor_store_from_json(text), file);
  EXPECT_EQ(remote_cursors_path(), base::data_dir() / "ai" / "remote_cursors.json");
}

TEST(RemoteCursorStore, EscapesEmptyMapsAndMissingMembers) {
  EXPECT_EQ(cursor_store_to_text({}), "{\n  \"cursors\": {},\n  \"seen\": {}\n}");
  EXPECT_EQ(record::to_text_compact(SeenMessage{"abc", 0}), R"({"id":"abc","at":0})");

  CursorStore file;
  file.seen["k"] = {{"q\"b\\c\n\x01\t", 7}};
  const std::string text = cursor_store_to_text(file);
  EXPECT_NE(text.find(R"("id": "q\"b\\c\n\u0001\t")"), std::string::npos) << text;
  EXPECT_EQ(cursor_store_from_json(text), file);

  const struct {
    const char* text;
    CursorStore expected;
  } reads[] = {
      {"{}", {}},
      {R"({"seen":{"k":[]},"other":1})", CursorStore{{}, {{"k", {}}}}},
      {R"({"cursors":{"a":"1"}})", CursorStore{{{"a", "1"}}, {}}},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(zelt::testing::read_both<CursorStore>(r.text), r.expected);
  }
  // A seen message carries both members; a cursor is a text.
  EXPECT_EQ(zelt::testing::text_error<CursorStore>(R"({"seen":{"k":[{"id":"x"}]}})"),
            "missing field `at`");
  EXPECT_EQ(zelt::testing::text_error<CursorStore>(R"({"cursors":{"a":1}})"),
            "invalid type: integer `1`, expected a string");
}

}  // namespace
}  // namespace zelt::remote
