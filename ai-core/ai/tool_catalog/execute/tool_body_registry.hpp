// The one table of tool bodies, keyed by dispatch name (the flat name of dispatch_tool_name). Tool
// bodies live with their own subsystems (the file writer, the shell tools, the session-control
// markers, the built-in tools); each registers its bodies at start-up for the dispatcher's road,
// the approved road or both, and the two roads look a call's dispatch name up here. A name with
// no body on a road takes that road's fallback (custom tools, then the honest "no body" errors),
// which is what a tool not built yet answers.
//
// Thread-safety: registration takes a write lock, lookup a read lock; bodies run outside it, on
// the caller's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/chat/app_action.hpp"
#include "ai/tool_catalog/execute/tool_context.hpp"

namespace zelt::tools {

// What a body receives: everything a body may take (it reads what it needs).
struct ToolBodyCall {
  // The dispatch name that selected the body.
  std::string_view dispatch_name;
  // The name as the model wrote it (the approved road names its failures after it).
  std::string_view received_name;
  // The canonical arguments (the alias's `action` filled in).
  const nlohmann::json& arguments;
  const ToolContext& context;
  // The caller's IDE action list; null on the dispatcher's road, which never appends.
  std::vector<chat::AppAction>* ide_actions = nullptr;
};

// What a body answers.
struct ToolBodyOutcome {
  enum class Kind {
    // The body ran: its output, through the road's tail (journal mark, grant-use line).
    Output,
    // The body ran and failed: its error text, through the tail, then a `Tool` error.
    Failed,
    // Refused before the body finished (argument error, early refusal): `Other`, no tail.
    Refused,
    // A success that ends the call at once, skipping the tail.
    Direct,
  };
  Kind kind = Kind::Output;
  std::string text;

  static ToolBodyOutcome output(std::string text) { return {Kind::Output, std::move(text)}; }
  static ToolBodyOutcome failed(std::string text) { return {Kind::Failed, std::move(text)}; }
  static ToolBodyOutcome refused(std::string text) { return {Kind::Refused, std::move(text)}; }
  static ToolBodyOutcome direct(std::string text) { return {Kind::Direct, std::move(text)}; }
  bool operator==(const ToolBodyOutcome&) const = default;
};

using ToolBody = std::function<ToolBodyOutcome(const ToolBodyCall&)>;

// Inside a body: reads the required string argument `key` into `var`, or ends the body refused
// with "缺少 `key`".
#define ZELT_REQUIRED_ARG(var, call, key)                                          \
  auto var##_arg = ::zelt::tools::required_str_arg((call).arguments, key);          \
  if (!var##_arg) return ::zelt::tools::ToolBodyOutcome::refused(std::move(var##_arg.error())); \
  const std::string var = std::move(*var##_arg)

// The roads a body serves.
enum class ToolRoad : unsigned { Dispatcher = 1, Approved = 2, Both = 3 };

// Says at call time whether the body's services are present; a body that answers false counts as
// unregistered (its service slot is empty in this build).
using ToolBodyAvailable = std::function<bool()>;

// Registers (or replaces) the body of `dispatch_name` on `roads`. Call at start-up.
void register_tool_body(std::string dispatch_name, ToolRoad roads, ToolBody body, ToolBodyAvailable available = {});

// Removes every body of `dispatch_name` (for tests and for a subsystem that shuts down).
void unregister_tool_body(std::string_view dispatch_name);

// A copy of the body registered for `dispatch_name` on `road` whose services are present; an
// empty function when there is none.
ToolBody find_tool_body(std::string_view dispatch_name, ToolRoad road);

// Whether `find_tool_body` would find a body, without copying it.
bool has_tool_body(std::string_view dispatch_name, ToolRoad road);

// The availability predicate of the body registered for `dispatch_name` on `road`: nothing when
// none is registered, an empty function when the body needs no service. The predicate is to be
// asked at each use, as its answer may change while the registration stays.
std::optional<ToolBodyAvailable> tool_body_availability(std::string_view dispatch_name, ToolRoad road);

// Changes with every registration and removal (never with a predicate's answer): what is derived
// from the table's registrations stays valid while it is the same.
std::uint64_t tool_body_generation();

}  // namespace zelt::tools
