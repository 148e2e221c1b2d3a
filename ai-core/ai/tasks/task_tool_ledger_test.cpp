#include "ai/tasks/task_tool_ledger.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/testing/file_text.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tasks {
namespace {

TEST(TaskToolLedger, LineRules) {
  const struct {
    std::string text;
    std::string want;  // "key|tool|status|result|recorded_at", or the error
  } cases[] = {
      {R"({"key":"k","tool":"shell","recorded_at":5})", "k|shell|done||5"},
      {R"({"key":"k","tool":"shell","status":"pending","recorded_at":5})", "k|shell|pending||5"},
      {R"({"key":"k","tool":"shell","status":"whatever","result":"r","recorded_at":-5})", "k|shell|whatever|r|-5"},
      {R"(["k","shell","failed","interrupted before tool returned",9])",
       "k|shell|failed|interrupted before tool returned|9"},
      {R"({"key":"k","tool":"shell"})", "missing field `recorded_at` at line 1 column 26"},
      {R"({"key":"k","tool":"shell","recorded_at":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 43"},
      {R"(["k","shell"])", "invalid length 4, expected struct LedgerEntry with 5 elements at line 1 column 13"},
      {R"(["k"])", "invalid length 1, expected struct LedgerEntry with 5 elements at line 1 column 5"},
      {R"({"key":"k","tool":"shell","status":null,"recorded_at":1})", "invalid type: null, expected a string at line 1 column 39"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto read = task_ledger_entry_from_json(c.text);
    const std::string got = read ? read->key + "|" + read->tool + "|" + read->status + "|" + read->result + "|" +
                                       std::to_string(read->recorded_at)
                                 : read.error().message;
    EXPECT_EQ(got, c.want);
  }
}

// A later line of one key replaces the earlier one; a line that does not read is left out.
TEST(TaskToolLedger, TheLatestLineOfAKeyWins) {
  zelt::testing::ScopedTempDir dir;
  const auto file = dir.path() / "idempotency.jsonl";
  EXPECT_TRUE(read_task_ledger(file)->empty()) << "no file: an empty ledger";
  zelt::testing::write_file(file, R"({"key":"a","tool":"shell","status":"pending","recorded_at":1})"
                                  "\n"
                                  R"({"key":"b","tool":"mail","status":"done","result":"sent","recorded_at":2})"
                                  "\n{\"key\":\"a\",\n"
                                  R"({"key":"a","tool":"shell","status":"done","result":"ok","recorded_at":3})"
                                  "\n");
  const auto ledger = read_task_ledger(file);
  ASSERT_TRUE(ledger) << ledger.error().message;
  ASSERT_EQ(ledger->size(), 2u);
  EXPECT_EQ(ledger->at("a").status, "done");
  EXPECT_EQ(ledger->at("a").result, "ok");
  EXPECT_EQ(ledger->at("a").recorded_at, 3);
  EXPECT_EQ(ledger->at("b").result, "sent");
}

}  // namespace
}  // namespace zelt::tasks
