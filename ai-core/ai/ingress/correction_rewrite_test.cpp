#include "ai/ingress/correction_rewrite.hpp"

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

std::string rewrite_note(std::string_view base, std::string_view note) {
  return std::string(base) + "\n（用户更正：" + std::string(note) + "；以此为准）";
}

std::string_view rewrite_span_text(std::string_view text, std::optional<TextSpan> span) {
  if (!span) return "<none>";
  return text.substr(span->start, span->end - span->start);
}

TEST(CorrectionRewrite, FoldsTheCorrectionByTheSlotRules) {
  const struct {
    const char* name;
    std::string_view previous;
    std::string_view current;
    std::string text;
    std::optional<CorrectionSlotChange> change;
  } rows[] = {
      {"a date and a time replace both", "提醒我今天下午2点开会", "明天下午3点",
       rewrite_note("提醒我明天下午3点开会", "明天下午3点"),
       CorrectionSlotChange{"time", "今天下午2点", "明天下午3点", true}},
      {"the blank before the time of day belongs to the time", "明天 下午3点开会", "4点",
       rewrite_note("明天4点开会", "4点"), CorrectionSlotChange{"time", " 下午3点", "4点", true}},
      {"the recipient stops at the comma", "把报告发给张三，抄送李四", "王五",
       rewrite_note("把报告发给王五，抄送李四", "王五"), CorrectionSlotChange{"recipient", "张三", "王五", true}},
      {"an empty recipient label passes on", "收件人：。收件人:张三", "王五",
       rewrite_note("收件人：。收件人:王五", "王五"), CorrectionSlotChange{"recipient", "张三", "王五", true}},
      {"the last amount clause", "报销金额500元，运费20元", "30元", rewrite_note("报销金额500元，30元", "30元"),
       CorrectionSlotChange{"amount", "运费20元", "30元", true}},
      {"an old value missing from the text falls back to the slot rule", "三点开会", "不是3点是4点",
       rewrite_note("4点开会", "3点 → 4点"), CorrectionSlotChange{"time", "三点", "4点", true}},
      {"a title between curly quotes", "邮件主题写“周报”", "月报", rewrite_note("邮件主题写“月报”", "月报"),
       CorrectionSlotChange{"title", "周报", "月报", true}},
      {"an empty quote pair passes on", "“”标题《周报》", "月报", rewrite_note("“”标题《月报》", "月报"),
       CorrectionSlotChange{"title", "周报", "月报", true}},
      {"the last path clause", "打开 《a.rs》 看看", "b.rs", rewrite_note("打开 《b.rs》 看看", "b.rs"),
       CorrectionSlotChange{"path", "a.rs", "b.rs", true}},
      // Eleven characters are no short fragment: without a structure the target stays unknown.
      {"a long bare path", "打开 src/mian.rs 看看", "src/main.rs", rewrite_note("打开 src/mian.rs 看看", "src/main.rs"),
       std::nullopt},
      {"a whole replacement", "读一下a.txt", "a.txt -> b.txt", rewrite_note("读一下b.txt", "a.txt → b.txt"),
       CorrectionSlotChange{"whole", "a.txt", "b.txt", true}},
      {"the whole target has no slot rule", "读一下a.txt", "把a.txt改成b.txt",
       rewrite_note("读一下a.txt", "把a.txt改成b.txt"), CorrectionSlotChange{"whole", "把a.txt", "b.txt", false}},
      {"an unknown target only appends the note", "写周报", "另外再写个月报吧",
       rewrite_note("写周报", "另外再写个月报吧"), std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto assessment = score_correction(row.previous, row.current, std::nullopt, false);
    const auto got = apply_correction(row.previous, row.current, assessment);
    EXPECT_EQ(got.text, row.text);
    EXPECT_EQ(got.slot_change, row.change);
  }
}

TEST(CorrectionRewrite, TheNoteKeepsTheCurrentTextAsReceived) {
  CorrectionAssessment time_slot;
  time_slot.target = CorrectionTarget::Slot;
  time_slot.slot = "time";
  const auto got = apply_correction("明天3点开会", " 4点 ", time_slot);
  EXPECT_EQ(got.text, rewrite_note("明天4点开会", " 4点 "));
  EXPECT_EQ(got.slot_change, (CorrectionSlotChange{"time", "3点", "4点", true}));

  // A new value without date or time has no span: nothing is replaced.
  const auto untouched = apply_correction("明天3点开会", "。", time_slot);
  EXPECT_EQ(untouched.text, rewrite_note("明天3点开会", "。"));
  EXPECT_EQ(untouched.slot_change, (CorrectionSlotChange{"time", std::nullopt, "", false}));
}

TEST(CorrectionRewrite, FindsTimeAndDateSpans) {
  const struct {
    std::string_view text;
    std::string_view time;
    std::string_view date;
  } rows[] = {
      {"12:345", "12:34", "<none>"},
      {"三月五日", "<none>", "<none>"},
      {"下下周一", "<none>", "下下周一"},
      {"明天 下午3点开会", " 下午3点", "明天"},
      {"晚上十点半见", "晚上十点半", "<none>"},
      {"傍晚6点", "傍晚6点", "<none>"},
      {"3点20分和5点", "3点20分", "<none>"},
      {"3点20见", "3点20", "<none>"},
      {"今天下午", "下午", "今天"},
      {"12：05，3月5号", "12：05", "3月5号"},
      {"到5日为止", "<none>", "5日"},
      {"3月底", "<none>", "3月"},
      {"这礼拜天", "<none>", "这礼拜天"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(rewrite_span_text(row.text, find_time_span(row.text)), row.time);
    EXPECT_EQ(rewrite_span_text(row.text, find_date_span(row.text)), row.date);
  }
}

TEST(CorrectionRewrite, SplitsClausesAndTrimsQuotes) {
  const std::string_view text = "“a.txt”，b ,,；c\u3000";
  const auto clauses = split_clauses(text);
  ASSERT_EQ(clauses.size(), 3u);
  EXPECT_EQ(rewrite_span_text(text, clauses[0]), "“a.txt”");
  EXPECT_EQ(rewrite_span_text(text, clauses[1]), "b");
  EXPECT_EQ(rewrite_span_text(text, clauses[2]), "c");
  EXPECT_EQ(rewrite_span_text(text, trim_quote_range(text, clauses[0])), "a.txt");
  const std::string_view marks = "“”";
  const auto empty = trim_quote_range(marks, {0, marks.size()});
  EXPECT_EQ(empty.start, empty.end);
  EXPECT_TRUE(is_clause_separator(U'：'));
  EXPECT_FALSE(is_clause_separator(U'.'));
  EXPECT_FALSE(is_clause_separator(U':'));
}

}  // namespace
}  // namespace zelt::ingress
