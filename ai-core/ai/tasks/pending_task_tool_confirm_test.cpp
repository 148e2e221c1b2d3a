// Held tool calls of unattended runs: the short and full lines, the refusals of one line, the two
// writers and a queue file whose bad lines cost only themselves.
#include "ai/tasks/pending_task_tool_confirm.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ai/tasks/record_testing.hpp"
#include "base/record/json_lines.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tasks {
namespace {

using testing::read_both;
using testing::text_error;

const std::string kPendingShortLine =
    R"({"id":"c1","task_id":"t1","task_name":"nightly","tool_name":"run_shell","args":{"cmd":"rm -rf build"},)"
    R"("summary":"run_shell: rm -rf build","created_at":100})";

TEST(PendingTaskToolConfirm, ShortAndFullLines) {
  const PendingTaskToolConfirm shortest = read_both<PendingTaskToolConfirm>(kPendingShortLine);
  EXPECT_EQ(shortest.args, nlohmann::json::parse(R"({"cmd":"rm -rf build"})"));
  EXPECT_FALSE(shortest.args_enc || shortest.workspace || shortest.session_org_id);
  EXPECT_TRUE(shortest.approval_sources.empty());
  EXPECT_EQ(shortest.expires_at, 0);
  EXPECT_EQ(shortest.notified_at, 0);
  EXPECT_TRUE(shortest.origin.empty() && shortest.args_hash.empty());

  const struct {
    std::string text;
    PendingTaskToolConfirm expected;
  } cases[] = {
      // `args` null is a value; the unknown key is skipped; a null `args_enc` is none.
      {R"({"id":"c","task_id":"t","task_name":"n","tool_name":"x","args":null,"args_enc":null,"summary":"s",)"
       R"("created_at":-5,"more":[1,{"a":null}]})",
       PendingTaskToolConfirm{"c", "t", "n", "x", nullptr, std::nullopt, "s", std::nullopt, -5, {}, 0, "", "",
                              std::nullopt, 0}},
      // The array form may stop right after `created_at`.
      {R"(["c","t","n","x",[1,2],"enc:abc","s","/w",7])",
       PendingTaskToolConfirm{"c", "t", "n", "x", nlohmann::json::array({1, 2}), "enc:abc", "s", "/w", 7, {}, 0, "",
                              "", std::nullopt, 0}},
      {R"(["c","t","n","x",{},null,"s",null,7,["telegram:ops"],9,"queue_high_risk","ab12",null,8])",
       PendingTaskToolConfirm{"c", "t", "n", "x", nlohmann::json::object(), std::nullopt, "s", std::nullopt, 7,
                              {"telegram:ops"}, 9, "queue_high_risk", "ab12", std::nullopt, 8}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_both<PendingTaskToolConfirm>(c.text), c.expected);
  }
  EXPECT_TRUE(read_both<PendingTaskToolConfirm>(cases[0].text).args.is_null());
}

TEST(PendingTaskToolConfirm, Refusals) {
  const std::string limit = ", expected struct PendingTaskToolConfirm with 15 elements";
  const std::string head = kPendingShortLine.substr(0, kPendingShortLine.size() - 1);
  const std::string untimed = head.substr(0, head.rfind(",\"created_at\""));
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {R"({"id":"c","task_id":"t","task_name":"n","tool_name":"x","summary":"s","created_at":1})",
       "missing field `args`"},
      {head + R"(,"args_enc":null,"args_enc":"e"})", "duplicate field `args_enc`"},
      {head + R"(,"expires_at":null})", "invalid type: null, expected i64"},
      {head + R"(,"approval_sources":null})", "invalid type: null, expected a sequence"},
      {head + R"(,"approval_sources":[1]})", "invalid type: integer `1`, expected a string"},
      {head + R"(,"workspace":3})", "invalid type: integer `3`, expected a string"},
      {untimed + R"(,"created_at":1.0})", "invalid type: floating point `1.0`, expected i64"},
      {untimed + R"(,"created_at":"5"})", "invalid type: string \"5\", expected i64"},
      {head + R"(,"notified_at":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {head + R"(,"origin":null})", "invalid type: null, expected a string"},
      {kPendingShortLine + R"( {})", "trailing characters"},
      {"", "EOF while parsing a value"},
      // A short array names the place of the first required value it does not reach.
      {R"([])", "invalid length 0" + limit},
      {R"(["c","t","n","x"])", "invalid length 4" + limit},
      {R"(["c","t","n","x",null])", "invalid length 6" + limit},
      {R"(["c","t","n","x",null,null,"s"])", "invalid length 8" + limit},
      {R"(["c","t","n","x",null,null,"s",null,1,[],0,"","",null,0,1])", "trailing characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_error<PendingTaskToolConfirm>(c.text), c.message);
  }
}

TEST(PendingTaskToolConfirm, TheLineKeepsTheEncryptedArgumentsAndTheRecordWriterNever) {
  PendingTaskToolConfirm held = read_both<PendingTaskToolConfirm>(kPendingShortLine);
  held.workspace = "/home/u/项目";
  held.approval_sources = {"telegram:ops", "discord:dev"};
  const std::string without = pending_confirm_to_line(held).value();
  EXPECT_EQ(without.find("args_enc"), std::string::npos);
  EXPECT_EQ(pending_task_tool_confirm_from_json(without), held);
  // The line is the general form, keys in ascending byte order.
  EXPECT_EQ(without, record::to_json(held).dump());
  EXPECT_TRUE(without.starts_with(R"({"approval_sources":["telegram:ops","discord:dev"],"args":{"cmd":)"));

  held.args_enc = "";  // an empty text is no copy of the arguments
  EXPECT_EQ(pending_confirm_to_line(held), without);

  held.args_enc = "v1:bm9uY2U=:Y2lwaGVy";
  const std::string with = pending_confirm_to_line(held).value();
  EXPECT_EQ(with.find('\n'), std::string::npos);
  EXPECT_NE(with.find(R"("args":{"cmd":"rm -rf build"},"args_enc":"v1:bm9uY2U=:Y2lwaGVy","args_hash")"),
            std::string::npos);
  EXPECT_EQ(pending_task_tool_confirm_from_json(with), held);

  // The writers the views use never show the encrypted arguments.
  EXPECT_EQ(record::to_json(held).dump(), without);
  EXPECT_EQ(record::to_text_compact(held).find("args_enc"), std::string::npos);
  EXPECT_EQ(record::to_text_pretty(held).find("args_enc"), std::string::npos);

  // A text that is not UTF-8 has no line.
  held.summary = "bad \xff byte";
  EXPECT_FALSE(pending_confirm_to_line(held));
}

TEST(PendingTaskToolConfirm, AQueueFileKeepsItsGoodLines) {
  zelt::testing::ScopedTempDir dir;
  const auto file = dir / "pending_confirms.jsonl";
  PendingTaskToolConfirm second = read_both<PendingTaskToolConfirm>(kPendingShortLine);
  second.id = "c2";
  second.args_enc = "v1:x:y";
  {
    std::ofstream out(file, std::ios::binary);
    out << kPendingShortLine << "\n"
        << "\n"
        << kPendingShortLine << R"( {"id":"extra"})" << "\n"
        << pending_confirm_to_line(second).value() << "\r\n"
        << R"(["c3","t1","n","x",null,null,"s",null,5])";
  }
  const auto read = record::read_record_lines<PendingTaskToolConfirm>(file);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->records.size(), 3u);
  EXPECT_EQ(read->records[0].id, "c1");
  EXPECT_EQ(read->records[1], second);
  EXPECT_EQ(read->records[2].id, "c3");
  ASSERT_EQ(read->skipped.size(), 1u);
  EXPECT_EQ(read->skipped[0].line_number, 3u);
}

}  // namespace
}  // namespace zelt::tasks
