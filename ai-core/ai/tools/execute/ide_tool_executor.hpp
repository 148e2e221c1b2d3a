// The process-wide slot in which the IDE bridge registers its tool executor while an IDE is
// connected, and the offer of one call to it. Empty at start; while it is empty every call goes
// to the agent's own tool bodies.
//
// Thread-safety: any thread. `invoke` runs under the slot's read lock, so registering or clearing
// waits until every IDE call in progress has returned; no other lock is held across it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelt::tools {

// The IDE's answer to one call.
struct IdeToolOutcome {
  enum class Kind {
    // The IDE ran the tool; `text` is its output.
    Output,
    // The IDE ran the tool and reported an error `text`.
    Failure,
    // The IDE does not take this call.
    NotHandled,
  };
  Kind kind = Kind::NotHandled;
  std::string text;

  static IdeToolOutcome output(std::string text) { return {Kind::Output, std::move(text)}; }
  static IdeToolOutcome failure(std::string text) { return {Kind::Failure, std::move(text)}; }
  static IdeToolOutcome not_handled() { return {Kind::NotHandled, {}}; }
  bool operator==(const IdeToolOutcome&) const = default;
};

// Implemented by the IDE bridge. `invoke` may be called from several threads at once.
class IdeToolExecutor {
 public:
  virtual ~IdeToolExecutor() = default;
  virtual IdeToolOutcome invoke(std::string_view tool_name, const nlohmann::json& arguments) = 0;
};

// Stores `executor` and releases the one held before (write lock).
void register_ide_tool_executor(std::shared_ptr<IdeToolExecutor> executor);

// Empties the slot (write lock).
void clear_ide_tool_executor();

// True while the slot holds an executor (read lock).
bool has_ide_tool_executor();

// NotHandled for a tool whose risk class (tool_risk_level) is not 1, without touching the slot;
// NotHandled with an empty slot; otherwise the executor's answer, asked under the read lock.
// Callers pass the canonical (or dispatch) name.
IdeToolOutcome run_via_ide_tool_executor(std::string_view tool_name, const nlohmann::json& arguments);

}  // namespace zelt::tools
