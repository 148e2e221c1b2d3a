// The data analysis operations through the dispatcher, on files made in the call's work folder.
#include "ai/builtin_tools/data_tools.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>

#include "ai/builtin_tools/builtin_testing.hpp"

namespace zelt::tools::builtin {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using nlohmann::json;

class DataToolsTest : public testing::BuiltinBodiesTest {
 protected:
  auto run(const char* action, json arguments) { return call_text("data_analyze", std::move(arguments), action); }
  std::string file(const std::string& name, const std::string& content) {
    std::ofstream(dir_.path() / name, std::ios::binary) << content;
    return (dir_.path() / name).string();
  }
};

TEST(DataNumbers, FieldsAndFixedTexts) {
  struct Case {
    const char* field;
    std::optional<double> value;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{"12", 12},     {"-1.5e2", -150}, {"+3", 3},     {".5", 0.5},     {"Inf", inf},
                        {"-INFINITY", -inf}, {"", std::nullopt}, {"1,5", std::nullopt}, {"x1", std::nullopt},
                        {"+-1", std::nullopt}, {"1e999", inf}, {"nan(1)", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(parse_numeric_field(c.field), c.value);
  }
  EXPECT_TRUE(std::isnan(*parse_numeric_field("NaN")));
  EXPECT_EQ(fixed_number(std::nan(""), 4), "NaN");
  EXPECT_EQ(fixed_number(-inf, 4), "-inf");
  EXPECT_EQ(fixed_number(inf, 6), "inf");
  EXPECT_EQ(fixed_number(-0.0, 4), "-0.0000");
  EXPECT_EQ(fixed_number(2.5, 0), "2");
  EXPECT_EQ(quantile_linear({1, 2, 3, 4}, 0.25), 1.75);
}

TEST_F(DataToolsTest, ParseGivesTheOverviewOfTheFirstRows) {
  const std::string path = file("a.csv", "name,score\n\"al\" ,1\nbo,x\ncy\nd,4,extra\n");
  EXPECT_EQ(run("parse", {{"path", "a.csv"}}),
            "文件: " + path +
                "\n分隔符: ,\n2 列 × 4 行\n\n"
                "| # | 列名 | 类型 | 缺失 | 前 3 值 |\n|---|---|---|---|---|\n"
                "| 1 | name | 文本 | 0 | al, bo, cy |\n"
                "| 2 | score | 文本 | 1 | 1, x,  |\n"
                "\n前 4 行:\nname |  score\nal |  1\nbo |  x\ncy |  \nd |  4\n");
  const std::string header_only = file("h.csv", "a;b,c\n");
  EXPECT_EQ(run("parse", {{"path", header_only}}),
            "文件: " + header_only +
                "\n分隔符: ;\n2 列 × 0 行\n\n| # | 列名 | 类型 | 缺失 | 前 3 值 |\n|---|---|---|---|---|\n"
                "| 1 | a | 文本 | 0 |  |\n| 2 | b,c | 文本 | 0 |  |\n\n前 0 行:\na |  b,c\n");
  file("t.tsv", "x\ty;z\n1\t2\n");
  EXPECT_THAT(*run("parse", {{"path", "t.tsv"}}), HasSubstr("分隔符: Tab\n"));
  EXPECT_THAT(*run("parse", {{"path", "t.tsv"}}), HasSubstr("\nx\t y;z\n1\t 2\n"));
  EXPECT_EQ(run("parse", {{"path", file("e.csv", "")}}), std::unexpected(std::string("文件为空")));
  EXPECT_EQ(run("parse", json::object()), std::unexpected(std::string("缺少 `path`")));
}

TEST_F(DataToolsTest, ParseBoundsTheListingAndTypesOverTheRowsTaken) {
  std::string eight = "v\n";
  std::string nine = "v\n";
  for (int i = 0; i < 10; ++i) {
    eight += i < 8 ? std::to_string(i) + "\n" : "x\n";
    nine += i < 8 ? std::to_string(i) + "\n" : (i == 8 ? "NaN\n" : "x\n");
  }
  file("eight.csv", eight);
  file("nine.csv", nine);
  EXPECT_THAT(*run("parse", {{"path", "eight.csv"}}), HasSubstr("| 1 | v | 文本 | 0 | 0, 1, 2 |"));
  EXPECT_THAT(*run("parse", {{"path", "nine.csv"}}), HasSubstr("| 1 | v | 数值 | 0 | 0, 1, 2 |"));
  EXPECT_THAT(*run("parse", {{"path", "nine.csv"}, {"max_rows", 0}}), HasSubstr("\n前 0 行:\nv\n"));
  for (const json& max_rows : {json(2.5), json(-1), json("20")}) {
    SCOPED_TRACE(max_rows.dump());
    EXPECT_THAT(*run("parse", {{"path", "nine.csv"}, {"max_rows", max_rows}}), HasSubstr("\n前 10 行:\n"));
  }
  EXPECT_THAT(*run("parse", {{"path", "nine.csv"}, {"max_rows", 2}}), HasSubstr("\n前 2 行:\nv\n0\n1\n"));
  // Only max_rows + 100 rows are looked at.
  std::string long_file = "n\n";
  for (int i = 0; i < 150; ++i) long_file += "1\n";
  file("long.csv", long_file);
  EXPECT_THAT(*run("parse", {{"path", "long.csv"}, {"max_rows", 1}}), HasSubstr("1 列 × 101 行"));
  EXPECT_THAT(*run("parse", {{"path", "long.csv"}}), HasSubstr("1 列 × 110 行"));
}

TEST_F(DataToolsTest, FilesThatAreNotPlainTextFailToRead) {
  file("bom.csv", "\xEF\xBB\xBFid,v\n1,2\n");
  EXPECT_EQ(run("stats", {{"path", "bom.csv"}, {"column", "id"}}), std::unexpected(std::string("列 `id` 不存在")));
  EXPECT_THAT(*run("parse", {{"path", "bom.csv"}}), HasSubstr("| 1 | \xEF\xBB\xBFid |"));
  const std::string book = (dir_.path() / "book.xlsx").string();
  const std::string make = "/usr/bin/python3 -c \"import openpyxl,sys; w=openpyxl.Workbook(); w.active['A1']=1; "
                           "w.save(sys.argv[1])\" '" + book + "'";
  ASSERT_EQ(std::system(make.c_str()), 0) << "python3-openpyxl is needed (scripts/setup)";
  for (const char* action : {"parse", "stats"}) {
    SCOPED_TRACE(action);
    const auto result = run(action, {{"path", "book.xlsx"}});
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith("读取失败: "));
  }
  EXPECT_THAT(run("parse", {{"path", "missing.csv"}}).error(), StartsWith("读取失败: "));
}

TEST_F(DataToolsTest, StatisticsDescribeEachNumericColumn) {
  file("s.csv", "v,one,t\n1,5,a\n2,,b\n3,,c\n4,,d\n");
  EXPECT_EQ(*run("stats", {{"path", "s.csv"}}),
            "列: v\n  样本数: 4\n  均值: 2.5000\n  中位数: 2.5000\n  标准差: 1.2910\n  最小值: 1.0000\n"
            "  Q1: 1.7500\n  Q3: 3.2500\n  最大值: 4.0000\n  偏度: 0.0000\n  峰度: -2.0775\n\n"
            "列: one\n  样本数: 1\n  均值: 5.0000\n  中位数: 5.0000\n  标准差: NaN\n  最小值: 5.0000\n"
            "  Q1: 5.0000\n  Q3: 5.0000\n  最大值: 5.0000\n  偏度: NaN\n  峰度: NaN");
  EXPECT_EQ(run("stats", {{"path", "s.csv"}, {"column", "t"}}), "未找到数值列");
  EXPECT_EQ(run("stats", {{"path", "s.csv"}, {"column", "T"}}), std::unexpected(std::string("列 `T` 不存在")));
  file("n.csv", "v\nnan\n");
  EXPECT_THAT(*run("stats", {{"path", "n.csv"}}), HasSubstr("  均值: NaN\n"));
}

TEST_F(DataToolsTest, RegressionFitsTheLineAndTestsTheSlope) {
  file("r.csv", "x,y\n1,2\n2,4\n3,6\n");
  EXPECT_EQ(run("regression", {{"path", "r.csv"}, {"x_column", "x"}, {"y_column", "y"}}),
            "一元线性回归: y = 0.000000 + 2.000000 * x\n样本数: 3\nR²: 1.000000\n斜率标准误差: 0.000000\n"
            "t 统计量: inf\np 值: 0.000000 (显著)\n回归方程: y = 0.0000 + 2.0000x\n\n残差分析:\n"
            "  最小残差: 0.0000\n  最大残差: 0.0000\n  残差标准差: 0.0000");
  file("two.csv", "x,y\n1,2\n2,\n3,6\n");
  EXPECT_EQ(run("regression", {{"path", "two.csv"}, {"x_column", "x"}, {"y_column", "y"}}),
            std::unexpected(std::string("至少需要 3 个数据点")));
  struct Case {
    json arguments;
    const char* error;
  };
  const Case cases[] = {
      {{{"x_column", "x"}, {"y_column", "y"}}, "缺少 `path`"},
      {{{"path", "r.csv"}, {"y_column", "y"}}, "缺少 `x_column`"},
      {{{"path", "r.csv"}, {"x_column", "x"}}, "缺少 `y_column`"},
      {{{"path", "r.csv"}, {"x_column", "q"}, {"y_column", "z"}}, "列 `q` 不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(run("regression", c.arguments), std::unexpected(std::string(c.error)));
  }
  // The two-sided normal test: |t| = 1.96 lies just inside the 5 % level.
  EXPECT_NEAR(std::erfc(1.96 / std::sqrt(2.0)), 0.049996, 1e-6);
}

TEST_F(DataToolsTest, NormalisationScalesOneColumn) {
  file("c.csv", "k,one,w\n3,7,a\n3,,b\n3,,c\n");
  EXPECT_EQ(run("normalize", {{"path", "c.csv"}, {"column", "k"}}),
            "归一化: k (k)\n变换参数: Min-Max: min=3.0000, max=3.0000, range=0.0000\n\n前 10 个值:\n原始 → 归一化\n"
            "3.0000 → 0.000000\n3.0000 → 0.000000\n3.0000 → 0.000000\n");
  EXPECT_EQ(run("normalize", {{"path", "c.csv"}, {"column", "one"}, {"method", "z_score"}}),
            "归一化: one (one)\n变换参数: Z-Score: mean=7.0000, stddev=NaN\n\n前 10 个值:\n原始 → 归一化\n"
            "7.0000 → 0.000000\n");
  EXPECT_EQ(run("normalize", {{"path", "c.csv"}, {"column", "w"}, {"method", "log"}}),
            std::unexpected(std::string("列 `w` 无可解析数值")));
  EXPECT_EQ(run("normalize", {{"path", "c.csv"}, {"column", "k"}, {"method", "log"}}),
            std::unexpected(std::string("未知归一化方法: log，可用 min_max/z_score")));
  EXPECT_EQ(run("normalize", {{"path", "c.csv"}}), std::unexpected(std::string("缺少 `column`")));
}

TEST_F(DataToolsTest, CleaningReportsDuplicatesFillsAndOutliers) {
  const std::string path = file("d.csv", "a,b\n3,z\n2,\n2,\n1,x\n0\n");
  EXPECT_EQ(run("clean", {{"path", "d.csv"}}),
            "数据清洗: " + path +
                "\n\n去重: 5 → 4 行 (删除 1 行)\n列 `b` 缺失值: 2 (填充: mean)\n\n最终: 4 行 (原始 5 行)\n\n"
                "前 5 行清洗后:\na | b\n0\n1 | x\n2 | -0.0000\n3 | z\n");
  EXPECT_THAT(*run("clean", {{"path", "d.csv"}, {"fill_method", "drop"}}),
              HasSubstr("\n最终: 2 行 (原始 5 行)\n\n前 5 行清洗后:\na | b\n1 | x\n3 | z\n"));
  file("m.csv", "a,b\n1,2\n2,\n3,4\n9,10\n");
  EXPECT_THAT(*run("clean", {{"path", "m.csv"}, {"fill_method", "median"}, {"columns", " b ,nope"}}),
              HasSubstr("列 `b` 缺失值: 1 (填充: median)\n\n最终: 4 行 (原始 4 行)\n\n前 5 行清洗后:\na | b\n1 | 2\n2 | 4.0000\n"));
  EXPECT_THAT(*run("clean", {{"path", "m.csv"}, {"fill_method", "keep"}}),
              HasSubstr("列 `b` 缺失值: 1 (填充: keep)\n\n最终"));

  std::string nine = "v\n";
  for (int i = 1; i <= 8; ++i) nine += std::to_string(i) + "\n";
  nine += "100\n";
  file("nine.csv", nine);
  file("ten.csv", nine + "9\n");
  EXPECT_THAT(*run("clean", {{"path", "nine.csv"}, {"outlier_method", "iqr"}}), ::testing::Not(HasSubstr("异常值")));
  EXPECT_THAT(*run("clean", {{"path", "ten.csv"}, {"outlier_method", "iqr"}}), HasSubstr("列 `v` 异常值 (iqr): 1 个\n"));
  EXPECT_THAT(*run("clean", {{"path", "ten.csv"}, {"outlier_method", "zscore"}}),
              HasSubstr("列 `v` 异常值 (zscore): 0 个\n"));
  EXPECT_THAT(*run("clean", {{"path", "ten.csv"}, {"outlier_method", "other"}}),
              HasSubstr("列 `v` 异常值 (other): 0 个\n"));
}

}  // namespace
}  // namespace zelt::tools::builtin
