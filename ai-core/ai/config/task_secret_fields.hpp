// The secret fields of the task section and of the correction and automation-hook records, in one
// table, so that the configuration saver encrypts them and every display masks them. The records
// hold these fields as the text the file holds; protecting them is the loader's and the saver's
// business.
#pragma once

#include <array>
#include <string_view>

namespace zelt::config {

// A path through the configuration's file form, from the top of `config.json`: keys joined by
// ".", and "[]" after a key for every element of the list it holds.
inline constexpr std::array<std::string_view, 2> kTaskSecretFields = {
    "task.mcp.servers[].bearer_token",
    "automation_hook.token",
};

}  // namespace zelt::config
