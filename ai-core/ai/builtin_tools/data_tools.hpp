// The read-only operations of the data analysis tool over delimited text files (comma-,
// semicolon- or tab-separated): a quick overview of a file, descriptive statistics, a cleaning
// report, a normalisation preview and a simple linear regression. None of them writes a file.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "ai/tool_catalog/tool_arg_parsers.hpp"

namespace zelt::tools::builtin {

using ToolText = std::expected<std::string, std::string>;

// The whole file at `path` as UTF-8 text, or the reason it is not (the system's text for a read
// failure, or that the bytes are not UTF-8).
std::expected<std::string, std::string> read_utf8_text_file(const std::filesystem::path& path);

// The whole file at `path` as a table (parse_delimited_table); "读取失败: {error}" when it cannot
// be read or is not UTF-8 text.
std::expected<DelimitedTable, std::string> load_delimited_table(const std::filesystem::path& path);

// A cleaned field read as a decimal number (sign, digits, fraction, exponent; inf, infinity and
// nan in any letter case); none for anything else, an empty field included.
std::optional<double> parse_numeric_field(std::string_view field);

// Fixed-point text with `decimals` decimals; NaN as "NaN", infinities as "inf" and "-inf",
// negative zero keeping its sign.
std::string fixed_number(double value, int decimals);

// For sorted values and a fraction q: the value at (n − 1)·q, interpolated between its neighbours.
double quantile_linear(const std::vector<double>& sorted, double q);

ToolText parse_tabular(const nlohmann::json& arguments, const ToolContext& context);
ToolText calculate_statistics(const nlohmann::json& arguments, const ToolContext& context);
ToolText linear_regression(const nlohmann::json& arguments, const ToolContext& context);
ToolText normalize_data(const nlohmann::json& arguments, const ToolContext& context);
ToolText clean_data(const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools::builtin
