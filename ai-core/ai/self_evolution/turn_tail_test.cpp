#include "ai/self_evolution/turn_tail.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/tasks/record_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/log.hpp"

namespace zelt::self_evolution {
namespace {

using nlohmann::json;
using tasks::testing::text_error;

class TurnTailTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                     ("zelt-turn-tail-" + std::to_string(::getpid())));
    std::filesystem::create_directories(*dir_);
    // The chat log goes to the data directory: the test's own folder, never the user's.
    data_dir_ = new zelt::testing::ScopedEnv("ZELT_DATA_DIR", dir_->string());
    log::init_log_at(*dir_ / "zelt-agent.log", log::Announce::No);
  }
  static void TearDownTestSuite() {
    delete data_dir_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }
  static std::string log_text() {
    std::ifstream in(*dir_ / "zelt-agent.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static std::filesystem::path* dir_;
  static zelt::testing::ScopedEnv* data_dir_;
};
std::filesystem::path* TurnTailTest::dir_ = nullptr;
zelt::testing::ScopedEnv* TurnTailTest::data_dir_ = nullptr;

TEST_F(TurnTailTest, KindsAreToldApartByK) {
  const struct {
    const char* line;
    TailRecord record;
  } cases[] = {
      {R"({"k":"ui","seq":1,"m":{"role":"user","text":"你好"}})",
       tail_record::Ui{1, json::parse(R"({"role":"user","text":"你好"})")}},
      // Until the chat message record is declared, the message's keys come out in byte order.
      {R"({"k":"api","seq":2,"i":0,"m":{"content":"hi","role":"assistant"}})",
       tail_record::Api{2, 0, json::parse(R"({"role":"assistant","content":"hi"})")}},
      {R"({"k":"reset","seq":3,"reason":"compacted"})", tail_record::Reset{3, "compacted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(turn_tail_line(c.record), c.line);
    auto back = record::from_text<TailRecord>(c.line);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c.record);
  }
  // The kind may stand anywhere, unknown keys are skipped, and the array form reads.
  auto later_k = record::from_text<TailRecord>(R"({"seq":4,"m":null,"extra":[1],"k":"ui"})");
  ASSERT_TRUE(later_k) << later_k.error().message;
  EXPECT_EQ(*later_k, (TailRecord{tail_record::Ui{4, nullptr}}));
  auto array = record::from_text<TailRecord>(R"(["reset",5,"user"])");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, (TailRecord{tail_record::Reset{5, "user"}}));
}

TEST_F(TurnTailTest, RefusedLines) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {R"({"seq":1,"reason":"x"})", "missing field `k`"},
      {R"({"k":"reset","seq":1})", "missing field `reason`"},
      {R"({"k":"ui","m":{}})", "missing field `seq`"},
      {R"({"k":"api","seq":1,"m":{}})", "missing field `i`"},
      {R"({"k":"note","seq":1})", "unknown variant `note`, expected one of `ui`, `api`, `reset`"},
      {R"("ui")", "invalid type: string \"ui\", expected internally tagged enum TailRecord"},
      {R"({"k":"reset","seq":-1,"reason":"x"})", "invalid value: integer `-1`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(text_error<TailRecord>(c.line), c.error);
  }
}

TEST_F(TurnTailTest, ABadLineIsSkippedAndTheLinesAfterItAreStillRead) {
  const std::string contents =
      "{\"k\":\"ui\",\"seq\":1,\"m\":{}}\n"
      "\n"
      "{\"k\":\"api\",\"seq\":2,\"i\":0,\"m\":{\"role\":\"us\n"  // torn write
      "{\"k\":\"mystery\",\"seq\":3}\n"
      "{\"k\":\"reset\",\"seq\":4,\"reason\":\"r\"}\r\n"
      "{\"k\":\"api\",\"seq\":5,\"i\":1,\"m\":{}}";  // last line without a line feed
  const TurnTail tail = read_turn_tail(contents);
  ASSERT_EQ(tail.records.size(), 3u);
  EXPECT_EQ(tail.records[0], (TailRecord{tail_record::Ui{1, json::object()}}));
  EXPECT_EQ(tail.records[1], (TailRecord{tail_record::Reset{4, "r"}}));
  EXPECT_EQ(tail.records[2], (TailRecord{tail_record::Api{5, 1, json::object()}}));
  ASSERT_EQ(tail.skipped.size(), 2u);
  EXPECT_EQ(tail.skipped[0].line_number, 3u);
  EXPECT_EQ(tail.skipped[1].line_number, 4u);
  EXPECT_EQ(tail.skipped[1].error, "unknown variant `mystery`, expected one of `ui`, `api`, `reset` at line 1 column 14");
  const std::string log = log_text();
  EXPECT_NE(log.find("[WARN ] [ai.turn_tail] 跳过无法读取的 turn tail 第 3 行"), std::string::npos) << log;
  EXPECT_NE(log.find("第 4 行: unknown variant `mystery`"), std::string::npos) << log;
}

TEST_F(TurnTailTest, AppendedRecordsReadBackFromTheFile) {
  const auto file = *dir_ / "tails" / "conv-1.jsonl";
  auto missing = read_turn_tail_file(file);
  ASSERT_TRUE(missing) << missing.error().message;
  EXPECT_TRUE(missing->records.empty());

  const std::vector<TailRecord> records{tail_record::Ui{1, json::parse(R"({"text":"第一行\n第二行"})")},
                                        tail_record::Api{2, 7, json::parse(R"({"content":null})")},
                                        tail_record::Reset{3, "new chat"}};
  EXPECT_EQ(append_turn_tail(file, records), 3u);
  EXPECT_EQ(append_turn_tail(file, std::vector<TailRecord>{tail_record::Reset{4, "again"}}), 1u);
  auto read = read_turn_tail_file(file);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->records.size(), 4u);
  EXPECT_EQ(read->records[0], records[0]);
  EXPECT_EQ(read->records[3], (TailRecord{tail_record::Reset{4, "again"}}));
  EXPECT_TRUE(read->skipped.empty());

  // A record that cannot be appended (its folder is a file) is skipped with a warning.
  const auto blocked = *dir_ / "blocker";
  std::ofstream(blocked) << "x";
  EXPECT_EQ(append_turn_tail(blocked / "tail.jsonl", records), 0u);
  EXPECT_NE(log_text().find("[ai.turn_tail] turn tail 记录写入失败"), std::string::npos);
}

}  // namespace
}  // namespace zelt::self_evolution
