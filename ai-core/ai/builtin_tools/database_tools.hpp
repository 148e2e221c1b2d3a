// SQL through the IDE's database extension: the agent opens no connection itself; it guards the
// statement, hands it to the extension (the dispatch services' extension call) and bounds what a
// query answers.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools::builtin {

enum class StatementClass { ReadOnly, Destructive, Other };

// The class of `sql` by its trimmed, upper-cased start (SELECT/WITH read-only; DROP, TRUNCATE,
// FLUSHALL, FLUSHDB or a contained DROPDATABASE/DROP_COLLECTION destructive).
StatementClass classify_statement(std::string_view sql);

// Why a read-only statement is no single read: a second statement after a `;`, or a WITH whose
// body writes (INSERT, UPDATE, DELETE, MERGE); quotes and comments are passed over. None when it
// is one reading statement.
std::optional<std::string_view> read_only_statement_fault(std::string_view sql);

// Runs a read-only statement and answers at most `limit` (default 100) lines of the result.
std::expected<std::string, std::string> query_database(const nlohmann::json& arguments);
// Runs a writing statement with a `reason`; destructive ones need `acknowledge_risk` true.
std::expected<std::string, std::string> db_execute(const nlohmann::json& arguments, const ToolContext& context);

}  // namespace zelt::tools::builtin
