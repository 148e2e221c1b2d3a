#include "ai/tool_catalog/tool_arg_parsers.hpp"

#include <charconv>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_context.hpp"
#include "base/text_case.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::tools {
namespace {

// An optionally signed decimal integer within the signed 64-bit range; a lone sign is none.
std::optional<std::int64_t> decimal_piece(std::string_view piece) {
  piece = base::trim_unicode_space(piece);
  if (piece.empty()) return std::nullopt;
  std::string_view digits = piece;
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a leading minus but no plus.
  if (piece.front() == '+') piece.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> signed_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The pieces of an id text: split at tab, line feed, space, "," and the full-width comma.
void split_id_text(std::string_view text, std::vector<std::int64_t>& out) {
  constexpr std::string_view kFullWidthComma = "，";
  std::size_t start = 0;
  std::size_t i = 0;
  auto flush = [&](std::size_t end) {
    if (auto n = decimal_piece(text.substr(start, end - start))) out.push_back(*n);
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\t' || c == '\n' || c == ' ' || c == ',') {
      flush(i);
      start = ++i;
    } else if (text.substr(i).starts_with(kFullWidthComma)) {
      flush(i);
      i += kFullWidthComma.size();
      start = i;
    } else {
      ++i;
    }
  }
  flush(text.size());
}

std::string clean_field(std::string_view field) {
  field = base::trim_unicode_space(field);
  while (!field.empty() && field.front() == '"') field.remove_prefix(1);
  while (!field.empty() && field.back() == '"') field.remove_suffix(1);
  return std::string(field);
}

std::vector<std::string> split_row(std::string_view line, char delimiter) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto at = line.find(delimiter, start);
    fields.push_back(clean_field(line.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
    if (at == std::string_view::npos) return fields;
    start = at + 1;
  }
}

std::string_view without_carriage_return(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

std::expected<std::vector<std::int64_t>, std::string> parse_id_list_arg(const nlohmann::json& arguments,
                                                                       std::string_view key) {
  auto missing = [&] {
    return std::unexpected(fmt::format("缺少参数 `{}`（可传数组 [1,2] 或逗号分隔字符串 \"1,2\"）", key));
  };
  if (!arguments.is_object()) return missing();
  const auto it = arguments.find(key);
  if (it == arguments.end()) return missing();
  std::vector<std::int64_t> ids;
  if (it->is_number_integer()) {
    auto n = signed_integer(*it);
    if (!n) return missing();
    ids.push_back(*n);
  } else if (it->is_string()) {
    split_id_text(it->get_ref<const std::string&>(), ids);
  } else if (it->is_array()) {
    for (const auto& element : *it) {
      if (element.is_string()) {
        if (auto n = decimal_piece(element.get_ref<const std::string&>())) ids.push_back(*n);
      } else if (auto n = signed_integer(element)) {
        ids.push_back(*n);
      }
    }
  }
  if (ids.empty()) return missing();
  return ids;
}

std::vector<std::string> collect_json_string_items(const nlohmann::json& values) {
  std::vector<std::string> items;
  if (!values.is_array()) return items;
  for (const auto& value : values)
    if (value.is_string()) items.push_back(value.get<std::string>());
  return items;
}

std::optional<std::uint64_t> tab_index_arg(const nlohmann::json& arguments) {
  return optional_count_arg(arguments, "tab_index");
}

std::optional<config::SearchProvider> parse_search_provider(std::string_view word) {
  using P = config::SearchProvider;
  struct Row {
    std::string_view word;
    P provider;
  };
  static constexpr Row kRows[] = {
      {"ddg", P::DuckDuckGo},         {"duckduckgo", P::DuckDuckGo},
      {"brave", P::Brave},            {"bing", P::Bing},
      {"cse", P::GoogleCse},          {"google", P::GoogleCse},
      {"google_cse", P::GoogleCse},   {"serper", P::Serper},
      {"ds", P::DeepSeek},            {"deepseek", P::DeepSeek},
      {"deepseek_search", P::DeepSeek}, {"arxiv", P::Arxiv},
      {"s2", P::SemanticScholar},     {"semanticscholar", P::SemanticScholar},
      {"semantic_scholar", P::SemanticScholar}, {"ncbi", P::PubMed},
      {"pubmed", P::PubMed},
  };
  const std::string lower = base::ascii_lower(word);
  for (const auto& row : kRows)
    if (row.word == lower) return row.provider;
  return std::nullopt;
}

char detect_delimiter(std::string_view first_line) {
  if (first_line.find('\t') != std::string_view::npos) return '\t';
  if (first_line.find(';') != std::string_view::npos) return ';';
  return ',';
}

DelimitedTable parse_delimited_table(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto at = text.find('\n', start);
    if (at == std::string_view::npos) {
      lines.push_back(without_carriage_return(text.substr(start)));
      break;
    }
    lines.push_back(without_carriage_return(text.substr(start, at - start)));
    start = at + 1;
  }
  if (lines.empty()) lines.emplace_back();  // an empty text: an empty header line
  DelimitedTable table;
  const char delimiter = detect_delimiter(lines.front());
  table.headers = split_row(lines.front(), delimiter);
  for (std::size_t i = 1; i < lines.size(); ++i) table.rows.push_back(split_row(lines[i], delimiter));
  return table;
}

std::string forge_item_missing_text(std::string_view owner, std::string_view repo, std::uint64_t number) {
  return fmt::format("{}/{} 里没有 #{}（可能编号不在这一类；试试换 kind）", owner, repo, number);
}

ForgeItemDisplay forge_item_display(std::uint64_t number, std::string_view url) {
  return {std::to_string(number), std::string(url)};
}

ForgeItemDisplay forge_item_unknown() { return {"?", ""}; }

std::string workflow_run_workflow_id(std::string_view definition_id, const std::optional<std::string>& given_id) {
  if (!definition_id.empty()) return std::string(definition_id);
  if (given_id) return *given_id;
  return "dag";
}

std::string time_of_day_text(std::string_view timestamp) {
  const auto t = timestamp.find('T');
  if (t == std::string_view::npos) return std::string(base::prefix_chars(timestamp, 8));
  std::string_view time = timestamp.substr(t + 1);
  time = time.substr(0, time.find('T'));
  time = time.substr(0, time.find_first_of("Z+"));
  return std::string(base::prefix_chars(time, 8));
}

}  // namespace zelt::tools
