// The texts that end a remote turn and the slow-tool notice of a remote source: the reply chosen
// from the session's messages, the fixed reply when the model wrote none, and the watchdog's
// question handed on as the source's status line. Any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zelt::session {
struct RemoteRuntime;
struct Session;
}  // namespace zelt::session

namespace zelt::remote {

// The text that ends a remote turn: the newest displayed assistant message that says something
// (trimmed, it is not empty, "✓ 完成", "（无回复）" or a pending-confirmation summary), else the
// newest such assistant text of the conversation; returned untrimmed. None when neither has one.
std::optional<std::string> last_reply_text(const session::Session& session);

// The reply of a turn that ended without any usable text: "Done (the model produced no text
// summary)" or "操作已完成（模型未生成文字总结）".
std::string no_text_summary_text(bool english);

// A slow tool's question for `source`, as the tool's name and the seconds it has run: shown as the
// source's status line (tool_watchdog_status) in the runtime's language. Nothing without one (the
// watchdog retracting its question).
void forward_tool_watchdog_notice(std::string_view source, const session::RemoteRuntime& runtime,
                                  const std::optional<std::pair<std::string, std::uint64_t>>& tool_seconds);

}  // namespace zelt::remote
