#include "ai/ingress/correction_detection.hpp"

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

using Reasons = std::vector<std::string_view>;

struct DetectionRow {
  const char* name;
  std::string_view previous;
  std::string_view current;
  std::optional<std::uint64_t> elapsed_ms;
  bool pending;
  Reasons reasons;
  float score;
  CorrectionBand band;
  CorrectionTarget target;
  std::optional<std::string_view> slot;
  std::optional<std::string> old_value;
  std::optional<std::string> new_value;
};

TEST(CorrectionDetection, ScoresTheDocumentedPairs) {
  using B = CorrectionBand;
  using T = CorrectionTarget;
  const DetectionRow rows[] = {
      {"a bare new time", "明天下午3点提醒我开会", "4点", 3000, false,
       {"short_fragment", "slot_value_guess", "slot_value_override", "same_window"}, 0.80000007f, B::Merge, T::Slot,
       "time", std::nullopt, std::nullopt},
      // A blank keeps it from being a short fragment, so the two reasons stand alone.
      {"negation with structure alone", "明天3点提醒我开会", "不是3点， 是4点", std::nullopt, false,
       {"replacement_structure", "negation_marker"}, 0.75f, B::Merge, T::Slot, "time", "3点", "4点"},
      {"negation with structure as a fragment", "明天3点提醒我开会", "不是3点，是4点", std::nullopt, false,
       {"replacement_structure", "negation_marker", "short_fragment", "slot_value_guess", "slot_value_override"}, 1.0f,
       B::Merge, T::Slot, "time", "3点", "4点"},
      {"the rewrite word splits the whole text", "读一下a.txt", "把a.txt改成b.txt", std::nullopt, false,
       {"replacement_structure", "rewrite_marker"}, 0.75f, B::Merge, T::Whole, std::nullopt, "把a.txt", "b.txt"},
      {"nothing after the second 是", "明天3点开会", "不是3点是", std::nullopt, false,
       {"replacement_structure", "negation_marker", "short_fragment", "slot_value_guess", "slot_value_override"}, 1.0f,
       B::Merge, T::Slot, "time", std::nullopt, "3点是"},
      {"confirmation words match with case", "删除这个文件吗", "ok", std::nullopt, true, {"confirmation_guard"}, 0.0f,
       B::New, T::Unknown, std::nullopt, std::nullopt, std::nullopt},
      {"OK is no confirmation word", "hello there", "OK", std::nullopt, false, {"short_fragment"}, 0.2f, B::New,
       T::Unknown, std::nullopt, std::nullopt, std::nullopt},
      {"a cancel word", "帮我写周报", "算了吧", 1000, true, {"cancel_guard"}, 0.0f, B::New, T::Unknown, std::nullopt,
       std::nullopt, std::nullopt},
      {"a marker before the cancel word", "帮我写周报", "不对，算了", std::nullopt, false,
       {"replacement_structure", "negation_marker", "short_fragment"}, 0.95f, B::Merge, T::Whole, std::nullopt,
       std::nullopt, "算了"},
      {"a repeated command keeps the fragment flag", "打开日志", "打开配置", std::nullopt, false,
       {"partial_similarity", "repeated_command_guard"}, 0.15f, B::New, T::Slot, "path", std::nullopt, std::nullopt},
      {"a mistyped slash command", "/help", "/hlep", std::nullopt, false,
       {"partial_similarity", "short_fragment", "slash_command"}, 0.5f, B::Ask, T::Unknown, std::nullopt, std::nullopt,
       std::nullopt},
      {"an empty previous text", "", "4点", 10, true, {"empty"}, 0.0f, B::New, T::Unknown, std::nullopt, std::nullopt,
       std::nullopt},
      {"a current text of blanks", "明天开会", " \u3000\t", 10, true, {"empty"}, 0.0f, B::New, T::Unknown,
       std::nullopt, std::nullopt, std::nullopt},
      {"an additive marker subtracts", "写周报", "另外再写个月报吧", 20000, true,
       {"short_fragment", "previous_pending", "new_task_marker"}, 0.0f, B::New, T::Unknown, std::nullopt,
       std::nullopt, std::nullopt},
      {"the near window and a leading 是", "发给张三的邮件", "是李四", 8000, false,
       {"replacement_structure", "short_fragment", "slot_value_guess", "leading_is_replacement", "near_window"}, 1.0f,
       B::Merge, T::Slot, "recipient", std::nullopt, "李四"},
      {"an English marker in upper case", "open the log file please", "No wait, the config file", std::nullopt, true,
       {"correction_marker", "previous_pending"}, 0.5f, B::Ask, T::Unknown, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto got = score_correction(row.previous, row.current, row.elapsed_ms, row.pending);
    EXPECT_EQ(got.reasons, row.reasons);
    EXPECT_EQ(got.score, row.score);
    EXPECT_EQ(got.band, row.band);
    EXPECT_EQ(got.target, row.target);
    EXPECT_EQ(got.slot, row.slot);
    EXPECT_EQ(got.old_value, row.old_value);
    EXPECT_EQ(got.new_value, row.new_value);
  }
}

TEST(CorrectionDetection, TheWeightsAddUpInSinglePrecisionInTableOrder) {
  const auto got = score_correction("明天下午3点提醒我开会", "4点", 3000, false);
  EXPECT_EQ(got.score, 0.80000007f);
  EXPECT_NE(static_cast<double>(got.score), 0.8);
}

TEST(CorrectionDetection, MarkersAreFoundInListOrderNotTextOrder) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> marker;
  } rows[] = {
      {"打错了，是4点", "打错"},          // "打错" is listed before "打错了"
      {"说错了", "说错"},
      {"我是说改成4点，不是", "不是"},    // earlier in the list, later in the text
      {"I MEAN the other one", "i mean"},
      {"a typo", "typo"},
      {"没问题", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(find_first_marker(row.text, kCorrectionMarkers), row.marker);
  }
  // "typo" is a correction marker by label, "打错" a typo marker.
  EXPECT_EQ(score_correction("写一个 readme", "typo: README please", std::nullopt, false).reasons.front(),
            "correction_marker");
  EXPECT_EQ(score_correction("写一个 readme", "打错了 README 文件", std::nullopt, false).reasons.front(), "typo_marker");
}

TEST(CorrectionDetection, ParsesTheReplacementWordings) {
  const struct {
    std::string_view text;
    std::optional<Replacement> replacement;
  } rows[] = {
      {"3点 -> 4点", Replacement{"3点", "4点"}},
      {"→ 4点", Replacement{std::nullopt, "4点"}},
      {"a->", std::nullopt},                                 // nothing after the only separator
      {"a-> ， b=>c", Replacement{"a", "b=>c"}},              // the first separator found splits
      {"x=>y->", Replacement{"x", "y->"}},                    // an empty right side passes to the next one
      {"时间改为周五。", Replacement{"时间", "周五"}},
      {"不对，是周五", Replacement{std::nullopt, "周五"}},
      {"不是是", std::nullopt},
      {"我是指 report.md", Replacement{std::nullopt, "report.md"}},
      {"是", std::nullopt},
      {"随便聊聊", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(parse_replacement(row.text), row.replacement);
  }
}

TEST(CorrectionDetection, SlotKeywordsAreSearchedInTableOrder) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> slot;
  } rows[] = {{"打开 Cargo.TOML", "path"}, {"发给老板的文件", "recipient"}, {"标题几点定", "time"},
              {"邮件主题", "title"},       {"多少钱", "amount"},          {"hello", std::nullopt}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(slot_for_text(row.text), row.slot);
  }
}

TEST(CorrectionDetection, RecognisesPathLikeTexts) {
  const struct {
    std::string_view text;
    bool path;
  } rows[] = {{"report.pdf", true},  {".bashrc", false},          {"notes.2", false},   {"《a/b》", true},
              {"readme.markdown1", false}, {"“src\\main.rs”", true}, {"  ", false},      {"readme.md1", true},
              {"报告.文档", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(looks_like_path(row.text), row.path);
  }
  EXPECT_EQ(path_correction_value("不是a.txt，是b.txt"), "b.txt");
  EXPECT_EQ(path_correction_value("不是3点，是4点"), std::nullopt);
}

}  // namespace
}  // namespace zelt::ingress
