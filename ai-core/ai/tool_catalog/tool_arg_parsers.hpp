// Small parsers that several tools share: an argument read as a list of integers or of strings,
// a tab position, a web search provider named by a word, delimited text split into rows, the
// texts of a forge item reference, the workflow id of a new workflow run and the time of day of a
// time stamp. Pure; any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/config/web_search_settings.hpp"

namespace zelt::tools {

// The integers of `arguments[key]`: one JSON integer within the signed 64-bit range; a string
// split at tabs, line feeds, spaces, "," and "，" whose decimal pieces are taken (other pieces
// skipped); an array whose decimal strings and integers are taken. Fails with "缺少参数 `{key}`
// （可传数组 [1,2] 或逗号分隔字符串 "1,2"）" when the key is absent, of another type, or yields no
// number.
std::expected<std::vector<std::int64_t>, std::string> parse_id_list_arg(const nlohmann::json& arguments,
                                                                       std::string_view key);

// The values that are strings, in order; every other value skipped. A value that is not an array
// gives nothing.
std::vector<std::string> collect_json_string_items(const nlohmann::json& values);

// `tab_index` when it is a JSON unsigned integer; none else.
std::optional<std::uint64_t> tab_index_arg(const nlohmann::json& arguments);

// The provider a word names, its ASCII letters compared without case and nothing trimmed
// ("ddg", "google", "s2", "pubmed" …); none for every other word.
std::optional<config::SearchProvider> parse_search_provider(std::string_view word);

// A header row and data rows of cleaned field texts; a row keeps its own length.
struct DelimitedTable {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  bool operator==(const DelimitedTable&) const = default;
};

// The delimiter decided from the first line: a tab when it holds one, else ";" when it holds
// one, else ",".
char detect_delimiter(std::string_view first_line);

// Splits `text` into lines at line feeds (one carriage return before a line feed removed; a
// final line feed ends the last line and makes no empty row), the first line the header. Fields
// are split at every delimiter (quotes protect nothing), trimmed of white space and then of
// double quotes at both ends. An empty line inside the text is a row of one empty field.
DelimitedTable parse_delimited_table(std::string_view text);

// "{owner}/{repo} 里没有 #{number}（可能编号不在这一类；试试换 kind）".
std::string forge_item_missing_text(std::string_view owner, std::string_view repo, std::uint64_t number);

// A forge issue or pull request as the forge tool shows it: the number as decimal text and the
// web address.
struct ForgeItemDisplay {
  std::string number;
  std::string url;
  bool operator==(const ForgeItemDisplay&) const = default;
};
ForgeItemDisplay forge_item_display(std::uint64_t number, std::string_view url);
// "?" and an empty address, for a forge answer that carried no item.
ForgeItemDisplay forge_item_unknown();

// The workflow id of a new run: the definition's own id when it is not empty, else the given id,
// else "dag".
std::string workflow_run_workflow_id(std::string_view definition_id, const std::optional<std::string>& given_id);

// The time of day of an ISO 8601 time stamp, as team messages show it: the text after the first
// "T" (up to a second "T"), ended before the first "Z" or "+", at most 8 characters of it
// ("14:05:09"). Without a "T", the first 8 characters of the whole text.
std::string time_of_day_text(std::string_view timestamp);

}  // namespace zelt::tools
