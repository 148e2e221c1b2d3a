// The small codecs kept with evaluation: the enumerations of the case formats, the container mode
// of non-shell tools, the snapshot's decision and summary records, a task history entry and the
// status of a task run, each read on both roads.
#include <gtest/gtest.h>

#include "ai/config/non_shell_container_mode.hpp"
#include "ai/conversation/conversation_snapshot.hpp"
#include "ai/evaluation/golden_trajectory.hpp"
#include "ai/tasks/task_enums.hpp"
#include "ai/tasks/task_history.hpp"
#include "base/testing/record_reads.hpp"

namespace zelt::evaluation {
namespace {

using zelt::testing::text_error;
using zelt::testing::value_error;

template <class T>
std::string codecs_read_error(std::string_view json) {
  const std::string text = text_error<T>(json);
  EXPECT_EQ(value_error<T>(json), text) << json;
  return text;
}

TEST(EvaluationRecordCodecs, WordsEdgeList) {
  const struct {
    const char* name;
    std::string (*read)(std::string_view);
    const char* json;
    const char* error;  // empty: reads
  } cases[] = {
      {"RunnerKind word", &codecs_read_error<RunnerKind>, R"("Replay")", ""},
      {"RunnerKind one-key", &codecs_read_error<RunnerKind>, R"({"Replay":null})", ""},
      {"RunnerKind lower case", &codecs_read_error<RunnerKind>, R"("replay")",
       "unknown variant `replay`, expected one of `Simulated`, `Replay`, `Real`, `Dag`"},
      {"StepKind one-key", &codecs_read_error<StepKind>, R"({"CancelDuringTurn":null})", ""},
      {"AssertionKind last", &codecs_read_error<AssertionKind>, R"("AssistantTextContains")", ""},
      {"MockWhen bare Always", &codecs_read_error<MockWhen>, R"("Always")", ""},
      {"MockWhen one-key Always", &codecs_read_error<MockWhen>, R"({"Always":null})", ""},
      {"MockWhen bare Contains", &codecs_read_error<MockWhen>, R"("Contains")",
       "invalid type: unit variant, expected newtype variant"},
      {"NonShellContainerMode off", &codecs_read_error<config::NonShellContainerMode>, R"("off")", ""},
      {"NonShellContainerMode Off", &codecs_read_error<config::NonShellContainerMode>, R"("Off")",
       "unknown variant `Off`, expected one of `auto`, `on`, `off`"},
      {"RunStatus interrupted", &codecs_read_error<tasks::RunStatus>, R"("interrupted")", ""},
      {"RunStatus Running", &codecs_read_error<tasks::RunStatus>, R"("Running")",
       "unknown variant `Running`, expected one of `running`, `completed`, `failed`, `interrupted`"},
      {"DecisionEntry one-key source", &codecs_read_error<conversation::DecisionEntry>,
       R"({"id":1,"at":-5,"source":{"reviewer":null},"text":"t"})", ""},
      {"DecisionEntry unknown source", &codecs_read_error<conversation::DecisionEntry>, R"({"source":"Reviewer"})",
       "unknown variant `Reviewer`, expected one of `user`, `contract`, `plan`, `reviewer`"},
      {"SummaryChunk negative time", &codecs_read_error<conversation::SummaryChunk>, R"({"index":1,"at":-1})", ""},
      {"TaskHistoryEntry without result", &codecs_read_error<tasks::TaskHistoryItem>,
       R"({"task_id":"t","task_name":"n"})", "missing field `result`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.read(c.json), c.error);
  }
}

TEST(EvaluationRecordCodecs, RecordsWriteAndReadBackWithTheirKeysInOrder) {
  const std::string extra_key =
      R"({"id":"c","name":"N","description":"D","note":"x","steps":[],"expected":{"dod_passed":true}})";
  const std::string without =
      R"({"id":"c","name":"N","description":"D","steps":[],"expected":{"dod_passed":true}})";
  EXPECT_EQ(zelt::testing::read_both<GoldenTrajectory>(extra_key), zelt::testing::read_both<GoldenTrajectory>(without));

  const conversation::DecisionEntry decision{7, -30, conversation::DecisionSource::Reviewer, "合并"};
  const std::string decision_text = record::to_text_compact(decision);
  EXPECT_EQ(decision_text, R"({"id":7,"at":-30,"source":"reviewer","text":"合并"})");
  EXPECT_EQ(zelt::testing::read_both<conversation::DecisionEntry>(decision_text), decision);

  const conversation::SummaryChunk chunk{2, conversation::ArchiveId("arc-1"), -1, 10, 400, "extractive"};
  EXPECT_EQ(record::to_text_compact(chunk),
            R"({"index":2,"archive_id":"arc-1","at":-1,"messages":10,"chars":400,"mode":"extractive"})");
  EXPECT_EQ(record::to_text_pretty(chunk),
            "{\n  \"index\": 2,\n  \"archive_id\": \"arc-1\",\n  \"at\": -1,\n  \"messages\": 10,\n  \"chars\": 400,\n"
            "  \"mode\": \"extractive\"\n}");
  EXPECT_EQ(zelt::testing::read_both<conversation::SummaryChunk>(record::to_text_pretty(chunk)), chunk);

  tasks::TaskHistoryItem entry{"t1", "日报", {}};
  entry.result.completed_at = 100;
  entry.result.output = "done";
  entry.result.success = true;
  const std::string entry_text = record::to_text_compact(entry);
  EXPECT_TRUE(entry_text.starts_with(R"({"task_id":"t1","task_name":"日报","result":{"completed_at":100,)")) << entry_text;
  EXPECT_EQ(zelt::testing::read_both<tasks::TaskHistoryItem>(entry_text), entry);
  EXPECT_EQ(record::to_text_compact(tasks::RunStatus::Interrupted), R"("interrupted")");
}

}  // namespace
}  // namespace zelt::evaluation
