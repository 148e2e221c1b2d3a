#include "ai/session/tool_exec/write_route.hpp"

#include <algorithm>
#include <exception>
#include <thread>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_call_entry.hpp"
#include "ai/tool_catalog/registry/tool_names.hpp"
#include "base/channel.hpp"
#include "base/text_truncate.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

using WriteChannel = base::Channel<WriteRouteOutcome>;

WriteRouteOutcome run_inline(std::string_view tool_name, const nlohmann::json& arguments, const ToolCallBundle& bundle) {
  const ScopedCallBundle installed(bundle);
  WriteRouteOutcome outcome{tools::ToolCallResult(std::string()), {}};
  outcome.result = tools::execute_tool_call(tool_name, arguments, bundle.context, outcome.ide_actions);
  return outcome;
}

WriteRouteOutcome other(std::string text) {
  return WriteRouteOutcome{std::unexpected(provider::ApiError::other(std::move(text))), {}};
}

WriteRouteOutcome route_threaded(std::string_view tool_name, const nlohmann::json& arguments,
                                 std::chrono::seconds hard_timeout, std::chrono::seconds soft_timeout,
                                 const ToolWaitHooks& hooks, const ToolCallBundle& bundle) {
  auto channel = std::make_shared<WriteChannel>();
  try {
    // The worker owns copies of everything it touches: it may outlive this call.
    std::thread([channel, name = std::string(tool_name), arguments, bundle] {
      base::name_this_thread(write_thread_name(name));
      try {
        channel->send(run_inline(name, arguments, bundle));
      } catch (...) {
        // A dead worker: the driver sees the channel closed without an outcome.
      }
      channel->close();
    }).detach();
  } catch (const std::system_error&) {
    return other(fmt::format("工具 `{}` 无法启动执行线程", tool_name));
  }
  struct CloseOnExit {
    std::shared_ptr<WriteChannel> channel;
    ~CloseOnExit() { channel->close(); }
  } close_on_exit{channel};

  const auto start = hooks.time();
  const auto deadline = start + hard_timeout;
  auto next_prompt = start + soft_timeout;
  // The watchdog question on screen, if any (a flag beside the id rather than an optional, which
  // the optimiser misreads as used uninitialised).
  bool asking = false;
  std::uint64_t question = 0;
  const auto retract = [&] {
    if (!asking) return;
    if (hooks.watchdog_slot) clear_watchdog_question(*hooks.watchdog_slot, question);
    if (hooks.prompt_sink) hooks.prompt_sink(PendingConfirm{question, {}, std::nullopt});
    asking = false;
  };

  for (;;) {
    if (hooks.per_round) hooks.per_round();
    if (hooks.watchdog_slot) {
      const auto answer = take_watchdog_answer(*hooks.watchdog_slot);
      if (answer && asking && answer->question_id == question) {
        retract();
        if (answer->choice == WatchdogChoiceValue::Stop) {
          if (hooks.cancel) hooks.cancel->store(true);
          return other(fmt::format(
              "⏹ 用户选择中止等待 `{}` —— **结果未知**：该操作**可能已经生效**。不要重试同一个调用（会重复生效）。请先核实。",
              tool_name));
        }
        if (answer->choice == WatchdogChoiceValue::KeepWaiting) next_prompt = hooks.time() + soft_timeout;
      }
    }
    const auto now = hooks.time();
    if (now >= deadline) {
      retract();
      return other(fmt::format(
          "⚠️ 工具 `{}` 超过 {} 秒未返回 —— **结果未知**：该操作**可能已经生效**。不要重试同一个调用（会重复生效）。请先核实：读回文件 / 查数据库 / 问用户。",
          tool_name, hard_timeout.count()));
    }
    if (!asking && now >= next_prompt && hooks.watchdog_slot) {
      const auto asked = ask_watchdog_question(*hooks.watchdog_slot, std::string(tool_name), whole_seconds(now - start),
                                               whole_seconds(deadline - now), WatchdogKind::AbandonableWrite, true);
      question = asked.request_id;
      asking = true;
      if (hooks.prompt_sink) hooks.prompt_sink(asked);
    }
    const auto wait = std::min<ToolClock::duration>(deadline - now, kToolWaitStep);
    auto received = channel->receive_for(wait);
    if (received) {
      retract();
      return std::move(*received);
    }
    if (received.error() == base::ReceiveError::Closed) {
      retract();
      return other(fmt::format("⚠️ 工具 `{}` 的执行线程异常退出 —— **结果未知**，不要重试。", tool_name));
    }
  }
}

}  // namespace

std::string write_thread_name(std::string_view tool_name) {
  return fmt::format("write-{}", base::prefix_chars(tool_name, 24));
}

WriteRouteOutcome route_write_call(std::string_view tool_name, const nlohmann::json& arguments,
                                   std::chrono::seconds hard_timeout, std::chrono::seconds soft_timeout,
                                   const ToolWaitHooks& hooks, const ToolCallBundle& bundle) {
  hard_timeout = std::max(hard_timeout, std::chrono::seconds(1));
  soft_timeout = std::max(soft_timeout, std::chrono::seconds(1));
  if (!tools::needs_write_watchdog(tool_name)) return run_inline(tool_name, arguments, bundle);
  return route_threaded(tool_name, arguments, hard_timeout, soft_timeout, hooks, bundle);
}

std::shared_ptr<std::atomic<bool>> start_soft_write_watchdog(std::function<void(std::string)> status,
                                                             std::string tool_name, std::chrono::seconds soft_timeout) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  soft_timeout = std::max(soft_timeout, std::chrono::seconds(1));
  try {
    std::thread([done, status = std::move(status), tool_name = std::move(tool_name), soft_timeout] {
      base::name_this_thread("tool-write-soft");
      const auto start = ToolClock::now();
      // Short sleeps so that a finished call lets this thread end soon.
      while (!done->load()) {
        const auto spent = ToolClock::now() - start;
        if (spent >= soft_timeout) break;
        std::this_thread::sleep_for(std::min<ToolClock::duration>(soft_timeout - spent, std::chrono::milliseconds(100)));
      }
      if (!done->load() && status)
        status(fmt::format("⏳ 本地写 `{}` 已运行 {} 秒 —— 无法安全中止，操作返回后才生效", tool_name,
                           soft_timeout.count()));
    }).detach();
  } catch (const std::system_error&) {
    log::warn("ai.tool", fmt::format("工具 `{}` 的软超时提示线程未能启动", tool_name));
  }
  return done;
}

}  // namespace zelt::session
