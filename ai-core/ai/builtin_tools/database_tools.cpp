#include "ai/builtin_tools/database_tools.hpp"

#include <unicode/uchar.h>

#include <array>
#include <vector>

#include <fmt/format.h>

#include "ai/provider_error/api_error.hpp"
#include "ai/tool_catalog/execute/dispatch_services.hpp"
#include "ai/tool_catalog/execute/extension_invocation.hpp"
#include "base/utf8.hpp"

namespace zelt::tools::builtin {
namespace {

constexpr std::string_view kExtension = "database";

std::string upper_text(std::string_view text) {
  std::string out;
  base::for_each_code_point(text, [&out](char32_t c) {
    base::append_utf8(out, static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))));
  });
  return out;
}

// The statement with string literals, quoted names and comments blanked out.
std::string code_of(std::string_view sql) {
  std::string out(sql);
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    std::size_t end = i;
    if (c == '\'' || c == '"' || c == '`') {
      end = i + 1;
      while (end < sql.size()) {
        if (sql[end] == c) {
          if (end + 1 < sql.size() && sql[end + 1] == c) { end += 2; continue; }  // a doubled quote
          ++end;
          break;
        }
        ++end;
      }
    } else if (sql.substr(i, 2) == "--") {
      end = std::min(sql.find('\n', i), sql.size());
    } else if (sql.substr(i, 2) == "/*") {
      const auto close = sql.find("*/", i + 2);
      end = close == std::string_view::npos ? sql.size() : close + 2;
    } else {
      ++i;
      continue;
    }
    for (std::size_t k = i; k < end; ++k) out[k] = ' ';
    i = end;
  }
  return out;
}

// The answer of the extension, or the display text of its failure.
std::expected<std::string, std::string> call_extension(const std::optional<std::string>& connection,
                                                       std::string_view sql) {
  const std::string action = connection ? fmt::format("execute_conn:{}\n{}", *connection, sql)
                                        : fmt::format("execute_query:{}", sql);
  const auto services = dispatch_services();
  auto answer = services->invoke_extension
                    ? services->invoke_extension(kExtension, action)
                    : invoke_extension_or_refuse(kExtension, action);
  if (!answer) return std::unexpected(provider::fmt_api_error(provider::ApiError::tool(std::string(kExtension), answer.error())));
  return answer;
}

std::optional<std::string> connection_arg(const nlohmann::json& arguments) {
  auto connection = optional_str_arg(arguments, "connection");
  if (connection && base::trim_unicode_space(*connection).empty()) return std::nullopt;
  return connection;
}

}  // namespace

StatementClass classify_statement(std::string_view sql) {
  const std::string upper = upper_text(base::trim_unicode_space(sql));
  if (upper.starts_with("SELECT") || upper.starts_with("WITH")) return StatementClass::ReadOnly;
  if (upper.starts_with("DROP") || upper.starts_with("TRUNCATE") || upper.find("DROPDATABASE") != std::string::npos ||
      upper.find("DROP_COLLECTION") != std::string::npos || upper.starts_with("FLUSHALL") ||
      upper.starts_with("FLUSHDB"))
    return StatementClass::Destructive;
  return StatementClass::Other;
}

std::optional<std::string_view> read_only_statement_fault(std::string_view sql) {
  const std::string code = upper_text(code_of(sql));
  // A trailing `;` (or several) is no second statement.
  if (const auto semicolon = code.find(';');
      semicolon != std::string::npos && code.find_first_not_of("; \t\r\n", semicolon) != std::string::npos)
    return "a second statement";
  if (!base::trim_unicode_space(code).starts_with("WITH")) return std::nullopt;
  constexpr std::array<std::string_view, 4> kWrites = {"INSERT", "UPDATE", "DELETE", "MERGE"};
  const auto word_char = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; };
  for (std::size_t i = 0; i < code.size();) {
    if (!word_char(code[i])) { ++i; continue; }
    std::size_t end = i;
    while (end < code.size() && word_char(code[end])) ++end;
    const std::string_view word = std::string_view(code).substr(i, end - i);
    if (std::find(kWrites.begin(), kWrites.end(), word) != kWrites.end()) return "a writing WITH";
    i = end;
  }
  return std::nullopt;
}

std::expected<std::string, std::string> query_database(const nlohmann::json& arguments) {
  const auto sql = optional_str_arg(arguments, "sql");
  if (!sql) return std::unexpected(std::string("缺少 `sql`"));
  const std::uint64_t limit = optional_count_arg(arguments, "limit").value_or(100);
  // Auto approves queries, so a query must be one reading statement and nothing more.
  if (classify_statement(*sql) != StatementClass::ReadOnly || read_only_statement_fault(*sql))
    return std::unexpected(std::string("仅允许 SELECT 查询"));
  auto answer = call_extension(connection_arg(arguments), *sql);
  if (!answer) return answer;

  std::vector<std::string_view> lines;
  std::string_view rest = *answer;
  while (!rest.empty()) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  if (lines.size() <= limit) return fmt::format("{}", fmt::join(lines, "\n"));
  return fmt::format("{}\n… (截断至 {} 行)", fmt::join(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(limit), "\n"),
                     limit);
}

std::expected<std::string, std::string> db_execute(const nlohmann::json& arguments, const ToolContext& context) {
  const bool en = replies_in_english(context_config(context));
  const auto refuse = [en](std::string_view zh, std::string_view english) {
    return std::unexpected(std::string(en ? english : zh));
  };
  const auto sql_arg = optional_str_arg(arguments, "sql");
  const std::string_view sql = sql_arg ? base::trim_unicode_space(*sql_arg) : std::string_view();
  if (sql.empty()) return refuse("缺少参数 `sql`", "Missing argument `sql`");
  const auto reason = optional_str_arg(arguments, "reason");
  if (!reason || base::trim_unicode_space(*reason).empty())
    return refuse("请提供 `reason`（执行原因，展示给用户确认）", "Provide `reason` (shown to the user for confirmation)");
  switch (classify_statement(sql)) {
    case StatementClass::ReadOnly:
      return refuse("这是只读查询，请改用 query_database", "This is a read-only query; use query_database instead");
    case StatementClass::Destructive:
      if (!(arguments.is_object() && arguments.contains("acknowledge_risk") && arguments.at("acknowledge_risk") == true))
        return refuse("DROP/TRUNCATE/FLUSH 等属破坏性操作：确认影响后请设置 acknowledge_risk=true 并附 reason 重试",
                      "DROP/TRUNCATE/FLUSH are destructive: after verifying the impact, set acknowledge_risk=true with "
                      "a reason and retry");
      break;
    case StatementClass::Other:
      break;
  }
  return call_extension(connection_arg(arguments), sql);
}

}  // namespace zelt::tools::builtin
