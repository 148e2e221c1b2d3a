// The `generate_password` tool: strong random passwords made locally, stored in the vault at once
// and handed to the model only as secret references, optionally with a hash of each for another
// system's password store. The password itself never stands in the result or a log line.
#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace zelt::tools::builtin {

// The result text for the model, or the error text of the first rule the arguments break.
// Passwords stored before a hashing error stay in the vault.
std::expected<std::string, std::string> password_generator_tool(const nlohmann::json& arguments);

}  // namespace zelt::tools::builtin
