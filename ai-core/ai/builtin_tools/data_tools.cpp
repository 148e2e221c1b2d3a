#include "ai/builtin_tools/data_tools.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/file_bytes.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

using nlohmann::json;

constexpr double kNegZero = -0.0;

std::string read_failure(std::string_view why) { return fmt::format("读取失败: {}", why); }

// The text of the file at `path`, or the read failure.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto text = read_utf8_text_file(path);
  if (!text) return std::unexpected(read_failure(text.error()));
  return text;
}

struct LoadedTable {
  std::filesystem::path path;
  DelimitedTable table;
};

// `path` of the arguments admitted and its file loaded whole.
std::expected<LoadedTable, std::string> load_argument_table(const json& arguments, const ToolContext& context) {
  auto raw = required_str_arg(arguments, "path");
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto path = admit_tool_path(*raw, context);
  if (!path) return std::unexpected(std::move(path.error()));
  auto table = load_delimited_table(*path);
  if (!table) return std::unexpected(std::move(table.error()));
  return LoadedTable{std::move(*path), std::move(*table)};
}

// The first column named exactly `name`.
std::optional<std::size_t> column_index(const DelimitedTable& table, std::string_view name) {
  const auto it = std::find(table.headers.begin(), table.headers.end(), name);
  if (it == table.headers.end()) return std::nullopt;
  return static_cast<std::size_t>(it - table.headers.begin());
}

std::string column_missing(std::string_view name) { return fmt::format("列 `{}` 不存在", name); }

// The numeric values of column `k`, in row order.
std::vector<double> numeric_values(const std::vector<std::vector<std::string>>& rows, std::size_t k) {
  std::vector<double> values;
  for (const auto& row : rows)
    if (k < row.size())
      if (const auto v = parse_numeric_field(row[k])) values.push_back(*v);
  return values;
}

double sum_of(const std::vector<double>& values) {
  double sum = kNegZero;
  for (double v : values) sum += v;
  return sum;
}

// Ascending; not-a-number values go to the end, where their place is not defined anyway.
std::vector<double> sorted_values(std::vector<double> values) {
  const auto numbers_end = std::partition(values.begin(), values.end(), [](double v) { return !std::isnan(v); });
  std::sort(values.begin(), numbers_end);
  return values;
}

// The square root of the sum of squared deviations from `mean` divided by `divisor`.
double deviation(const std::vector<double>& values, double mean, double divisor) {
  double squares = kNegZero;
  for (double v : values) squares += (v - mean) * (v - mean);
  return std::sqrt(squares / divisor);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  return fmt::format("{}", fmt::join(items, separator));
}

// The text up to the end of line `lines` (counting from 1), or all of it when it has fewer.
std::string_view first_lines(std::string_view text, std::uint64_t lines) {
  std::size_t at = 0;
  for (std::uint64_t i = 0; i < lines; ++i) {
    const auto lf = text.find('\n', at);
    if (lf == std::string_view::npos) return text;
    at = lf + 1;
  }
  return text.substr(0, at);
}

}  // namespace

std::expected<std::string, std::string> read_utf8_text_file(const std::filesystem::path& path) {
  auto bytes = base::read_file_bytes(path);
  if (!bytes) return std::unexpected(std::move(bytes.error().message));
  if (!*bytes) return std::unexpected(std::string(std::strerror(ENOENT)));
  if (!base::is_valid_utf8(**bytes)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(**bytes);
}

std::expected<DelimitedTable, std::string> load_delimited_table(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  return parse_delimited_table(*text);
}

std::optional<double> parse_numeric_field(std::string_view field) {
  std::string_view rest = field;
  // from_chars takes no plus sign; a sign before another sign is no number.
  if (rest.starts_with('+')) {
    rest.remove_prefix(1);
    if (rest.starts_with('-') || rest.starts_with('+')) return std::nullopt;
  }
  if (rest.empty() || rest.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // A value beyond the range of a double is still a number: the nearest infinity or zero.
  if (end != rest.data() + rest.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::strtod(std::string(rest).c_str(), nullptr);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

std::string fixed_number(double value, int decimals) {
  if (std::isnan(value)) return "NaN";
  return fmt::format("{:.{}f}", value, decimals);
}

double quantile_linear(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return std::numeric_limits<double>::quiet_NaN();
  const double pos = static_cast<double>(sorted.size() - 1) * q;
  const auto lo = static_cast<std::size_t>(std::floor(pos));
  const auto hi = static_cast<std::size_t>(std::ceil(pos));
  if (lo == hi) return sorted[lo];
  return sorted[lo] + (pos - static_cast<double>(lo)) * (sorted[hi] - sorted[lo]);
}

ToolText parse_tabular(const json& arguments, const ToolContext& context) {
  auto raw = required_str_arg(arguments, "path");
  if (!raw) return std::unexpected(std::move(raw.error()));
  auto path = admit_tool_path(*raw, context);
  if (!path) return std::unexpected(std::move(path.error()));
  const std::uint64_t max_rows = optional_count_arg(arguments, "max_rows").value_or(10);
  auto text = read_text_file(*path);
  if (!text) return std::unexpected(std::move(text.error()));
  std::string_view first_line = std::string_view(*text).substr(0, text->find('\n'));
  if (first_line.ends_with('\r')) first_line.remove_suffix(1);
  const char delimiter = detect_delimiter(first_line);
  if (text->empty()) return std::unexpected(std::string("文件为空"));

  // Only the header and at most max_rows + 100 rows are split and looked at.
  const std::uint64_t taken_lines = max_rows > std::numeric_limits<std::uint64_t>::max() - 101 ? max_rows : max_rows + 101;
  const DelimitedTable table = parse_delimited_table(first_lines(*text, taken_lines));
  const std::size_t columns = table.headers.size();
  const std::size_t rows = table.rows.size();
  std::vector<std::vector<std::string>> values(rows, std::vector<std::string>(columns));
  std::vector<std::size_t> missing(columns, 0);
  std::vector<std::size_t> numeric(columns, 0);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t k = 0; k < columns; ++k) {
      const auto& row = table.rows[r];
      if (k < row.size() && !row[k].empty()) {
        values[r][k] = row[k];
        if (parse_numeric_field(row[k])) ++numeric[k];
      } else {
        ++missing[k];
      }
    }

  std::string out = fmt::format("文件: {}\n分隔符: {}\n{} 列 × {} 行\n\n", path->string(),
                                delimiter == '\t' ? std::string("Tab") : std::string(1, delimiter), columns, rows);
  out += "| # | 列名 | 类型 | 缺失 | 前 3 值 |\n|---|---|---|---|---|\n";
  for (std::size_t k = 0; k < columns; ++k) {
    const double ratio = static_cast<double>(numeric[k]) / static_cast<double>(rows == 0 ? 1 : rows);
    std::vector<std::string> samples;
    for (std::size_t r = 0; r < std::min<std::size_t>(3, rows); ++r) samples.push_back(values[r][k]);
    out += fmt::format("| {} | {} | {} | {} | {} |\n", k + 1, table.headers[k], ratio > 0.8 ? "数值" : "文本",
                       missing[k], joined(samples, ", "));
  }
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(max_rows, rows));
  const std::string separator = delimiter == '\t' ? "\t " : " |  ";
  out += fmt::format("\n前 {} 行:\n", shown);
  out += joined(table.headers, separator) + "\n";
  for (std::size_t r = 0; r < shown; ++r) out += joined(values[r], separator) + "\n";
  return out;
}

ToolText calculate_statistics(const json& arguments, const ToolContext& context) {
  auto loaded = load_argument_table(arguments, context);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const DelimitedTable& table = loaded->table;
  std::vector<std::size_t> work;
  if (const auto column = optional_str_arg(arguments, "column"); column && !column->empty()) {
    const auto k = column_index(table, *column);
    if (!k) return std::unexpected(column_missing(*column));
    work.push_back(*k);
  } else {
    for (std::size_t k = 0; k < table.headers.size(); ++k) work.push_back(k);
  }

  std::string out;
  for (const std::size_t k : work) {
    const std::vector<double> values = numeric_values(table.rows, k);
    if (values.empty()) continue;
    const auto n = static_cast<double>(values.size());
    const double mean = sum_of(values) / n;
    const std::vector<double> sorted = sorted_values(values);
    const double sd = deviation(values, mean, n - 1);
    double cubes = kNegZero;
    double fourths = kNegZero;
    for (double v : values) {
      const double z = (v - mean) / sd;
      cubes += z * z * z;
      fourths += z * z * z * z;
    }
    out += fmt::format(
        "列: {}\n  样本数: {}\n  均值: {}\n  中位数: {}\n  标准差: {}\n  最小值: {}\n  Q1: {}\n  Q3: {}\n  最大值: {}\n"
        "  偏度: {}\n  峰度: {}\n\n",
        table.headers[k], fixed_number(n, 0), fixed_number(mean, 4), fixed_number(quantile_linear(sorted, 0.5), 4),
        fixed_number(sd, 4), fixed_number(sorted.front(), 4), fixed_number(quantile_linear(sorted, 0.25), 4),
        fixed_number(quantile_linear(sorted, 0.75), 4), fixed_number(sorted.back(), 4), fixed_number(cubes / n, 4),
        fixed_number(fourths / n - 3, 4));
  }
  if (out.empty()) return std::string("未找到数值列");
  return std::string(base::trim_unicode_space(out));
}

ToolText linear_regression(const json& arguments, const ToolContext& context) {
  if (auto raw = required_str_arg(arguments, "path"); !raw) return std::unexpected(std::move(raw.error()));
  auto x_name = required_str_arg(arguments, "x_column");
  if (!x_name) return std::unexpected(std::move(x_name.error()));
  auto y_name = required_str_arg(arguments, "y_column");
  if (!y_name) return std::unexpected(std::move(y_name.error()));
  auto loaded = load_argument_table(arguments, context);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const DelimitedTable& table = loaded->table;
  const auto xi = column_index(table, *x_name);
  if (!xi) return std::unexpected(column_missing(*x_name));
  const auto yi = column_index(table, *y_name);
  if (!yi) return std::unexpected(column_missing(*y_name));

  std::vector<double> xs;
  std::vector<double> ys;
  for (const auto& row : table.rows) {
    if (*xi >= row.size() || *yi >= row.size()) continue;
    const auto x = parse_numeric_field(row[*xi]);
    const auto y = parse_numeric_field(row[*yi]);
    if (!x || !y) continue;
    xs.push_back(*x);
    ys.push_back(*y);
  }
  if (xs.size() < 3) return std::unexpected(std::string("至少需要 3 个数据点"));

  const auto n = static_cast<double>(xs.size());
  double sx = kNegZero, sy = kNegZero, sxy = kNegZero, sxx = kNegZero;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    sx += xs[i];
    sy += ys[i];
    sxy += xs[i] * ys[i];
    sxx += xs[i] * xs[i];
  }
  const double b = (sxy * n - sx * sy) / (sxx * n - sx * sx);
  const double a = (sy - sx * b) / n;
  double sse = kNegZero, sst = kNegZero;
  double min_residual = std::numeric_limits<double>::infinity();
  double max_residual = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double e = ys[i] - a - b * xs[i];
    sse += e * e;
    sst += (ys[i] - sy / n) * (ys[i] - sy / n);
    if (e < min_residual) min_residual = e;
    if (e > max_residual) max_residual = e;
  }
  const double r2 = 1 - sse / sst;
  const double se = std::sqrt(sse / (n - 2)) / std::sqrt(sxx - sx * sx / n);
  const double t = b / se;
  // The two-sided normal test of the slope.
  const double p = std::erfc(std::fabs(t) / std::sqrt(2.0));
  return fmt::format(
      "一元线性回归: {} = {} + {} * {}\n样本数: {}\nR²: {}\n斜率标准误差: {}\nt 统计量: {}\np 值: {} ({})\n"
      "回归方程: y = {} + {}x\n\n残差分析:\n  最小残差: {}\n  最大残差: {}\n  残差标准差: {}",
      *y_name, fixed_number(a, 6), fixed_number(b, 6), *x_name, fixed_number(n, 0), fixed_number(r2, 6),
      fixed_number(se, 6), fixed_number(t, 4), fixed_number(p, 6), p < 0.05 ? "显著" : "不显著", fixed_number(a, 4),
      fixed_number(b, 4), fixed_number(min_residual, 4), fixed_number(max_residual, 4),
      fixed_number(std::sqrt(sse) / std::sqrt(n), 4));
}

ToolText normalize_data(const json& arguments, const ToolContext& context) {
  if (auto raw = required_str_arg(arguments, "path"); !raw) return std::unexpected(std::move(raw.error()));
  auto column = required_str_arg(arguments, "column");
  if (!column) return std::unexpected(std::move(column.error()));
  const std::string method = optional_str_arg(arguments, "method").value_or("min_max");
  auto loaded = load_argument_table(arguments, context);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const auto k = column_index(loaded->table, *column);
  if (!k) return std::unexpected(column_missing(*column));
  const std::vector<double> values = numeric_values(loaded->table.rows, *k);
  if (values.empty()) return std::unexpected(fmt::format("列 `{}` 无可解析数值", *column));

  double centre = 0;
  double scale = 0;
  std::string params;
  if (method == "min_max") {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
    for (double v : values) {
      if (v < min) min = v;
      if (v > max) max = v;
    }
    centre = min;
    scale = max - min;
    params = fmt::format("Min-Max: min={}, max={}, range={}", fixed_number(min, 4), fixed_number(max, 4),
                         fixed_number(scale, 4));
  } else if (method == "z_score") {
    centre = sum_of(values) / static_cast<double>(values.size());
    scale = deviation(values, centre, static_cast<double>(values.size()) - 1);
    params = fmt::format("Z-Score: mean={}, stddev={}", fixed_number(centre, 4), fixed_number(scale, 4));
  } else {
    return std::unexpected(fmt::format("未知归一化方法: {}，可用 min_max/z_score", method));
  }
  const double divisor = scale > 1e-10 ? scale : 1e-10;
  std::string out = fmt::format("归一化: {} ({})\n变换参数: {}\n\n前 10 个值:\n原始 → 归一化\n", *column, *column, params);
  for (std::size_t i = 0; i < std::min<std::size_t>(10, values.size()); ++i)
    out += fmt::format("{} → {}\n", fixed_number(values[i], 4), fixed_number((values[i] - centre) / divisor, 6));
  return out;
}

ToolText clean_data(const json& arguments, const ToolContext& context) {
  if (auto raw = required_str_arg(arguments, "path"); !raw) return std::unexpected(std::move(raw.error()));
  const std::string fill_method = optional_str_arg(arguments, "fill_method").value_or("mean");
  const std::string outlier_method = optional_str_arg(arguments, "outlier_method").value_or("none");
  const std::string columns = optional_str_arg(arguments, "columns").value_or("");
  auto loaded = load_argument_table(arguments, context);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  const std::vector<std::string>& headers = loaded->table.headers;
  std::vector<std::vector<std::string>> rows = std::move(loaded->table.rows);

  std::vector<std::size_t> targets;
  if (!columns.empty()) {
    std::string_view rest = columns;
    while (true) {
      const auto comma = rest.find(',');
      if (const auto k = column_index(loaded->table, base::trim_unicode_space(rest.substr(0, comma))))
        targets.push_back(*k);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else {
    for (std::size_t k = 0; k < headers.size(); ++k) targets.push_back(k);
  }

  std::string out = fmt::format("数据清洗: {}\n\n", loaded->path.string());
  const std::size_t original = rows.size();
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  out += fmt::format("去重: {} → {} 行 (删除 {} 行)\n", original, rows.size(), original - rows.size());

  const auto is_missing = [](const std::vector<std::string>& row, std::size_t k) { return k >= row.size() || row[k].empty(); };
  for (const std::size_t k : targets) {
    const auto count = static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const auto& row) { return is_missing(row, k); }));
    if (count == 0) continue;
    if (fill_method == "drop") {
      std::erase_if(rows, [&](const auto& row) { return is_missing(row, k); });
    } else if (fill_method == "mean" || fill_method == "median") {
      const std::vector<double> values = numeric_values(rows, k);
      double fill = 0;
      if (fill_method == "mean") fill = sum_of(values) / static_cast<double>(values.empty() ? 1 : values.size());
      else if (!values.empty()) fill = quantile_linear(sorted_values(values), 0.5);
      const std::string text = fixed_number(fill, 4);
      for (auto& row : rows)
        if (k < row.size() && row[k].empty()) row[k] = text;
    }
    out += fmt::format("列 `{}` 缺失值: {} (填充: {})\n", headers[k], count, fill_method);
  }

  if (outlier_method != "none")
    for (const std::size_t k : targets) {
      const std::vector<double> values = numeric_values(rows, k);
      if (values.size() < 10) continue;
      std::size_t outliers = 0;
      if (outlier_method == "iqr") {
        const std::vector<double> sorted = sorted_values(values);
        const double q1 = quantile_linear(sorted, 0.25);
        const double q3 = quantile_linear(sorted, 0.75);
        const double iqr = q3 - q1;
        for (double v : values) outliers += v > q3 + 1.5 * iqr || v < q1 - 1.5 * iqr;
      } else if (outlier_method == "zscore") {
        const double mean = sum_of(values) / static_cast<double>(values.size());
        const double sigma = deviation(values, mean, static_cast<double>(values.size()));
        for (double v : values) outliers += std::fabs(v - mean) > 3 * sigma;
      }
      out += fmt::format("列 `{}` 异常值 ({}): {} 个\n", headers[k], outlier_method, outliers);
    }

  out += fmt::format("\n最终: {} 行 (原始 {} 行)\n", rows.size(), original);
  out += "\n前 5 行清洗后:\n" + joined(headers, " | ") + "\n";
  for (std::size_t r = 0; r < std::min<std::size_t>(5, rows.size()); ++r) out += joined(rows[r], " | ") + "\n";
  return out;
}

}  // namespace zelt::tools::builtin
