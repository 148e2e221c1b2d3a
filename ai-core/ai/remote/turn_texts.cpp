#include "ai/remote/turn_texts.hpp"

#include "ai/remote/web_jobs.hpp"
#include "ai/session/remote_runtime.hpp"
#include "ai/session/session.hpp"
#include "ai/tasks/task_run_output.hpp"

namespace zelt::remote {

std::optional<std::string> last_reply_text(const session::Session& session) {
  const auto& shown = session.ui_messages();
  for (auto it = shown.rbegin(); it != shown.rend(); ++it)
    if (it->role == chat::UiRole::Assistant && !tasks::is_placeholder_output(it->text)) return it->text;
  const auto& history = session.history();
  for (auto it = history.rbegin(); it != history.rend(); ++it) {
    if (it->role != "assistant") continue;
    if (const std::string* text = it->content_text(); text != nullptr && !tasks::is_placeholder_output(*text))
      return *text;
  }
  return std::nullopt;
}

std::string no_text_summary_text(bool english) {
  return english ? "Done (the model produced no text summary)" : "操作已完成（模型未生成文字总结）";
}

void forward_tool_watchdog_notice(std::string_view source, const session::RemoteRuntime& runtime,
                                  const std::optional<std::pair<std::string, std::uint64_t>>& tool_seconds) {
  if (!tool_seconds) return;
  (void)tool_watchdog_status(source, session::runtime_texts_english(runtime), tool_seconds->first,
                             tool_seconds->second);
}

}  // namespace zelt::remote
