#include "ai/session/tool_exec/read_route.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "ai/tool_catalog/execute/tool_call_entry.hpp"
#include "base/channel.hpp"
#include "base/thread_name.hpp"
#include "log/log.hpp"

namespace zelt::session {

namespace {

constexpr std::string_view kReadRouteLog = "ai.tool";

struct Started {
  std::size_t index;
};
struct Finished {
  std::size_t index;
  tools::ToolCallResult result;
};
using WorkerMessage = std::variant<Started, Finished>;
using WorkerChannel = base::Channel<WorkerMessage>;

// What the workers share; each holds it, so a detached worker outlives the driver's stack safely.
struct SharedRun {
  std::vector<ReadCall> calls;
  ToolCallBundle bundle;
  std::shared_ptr<WorkerChannel> channel = std::make_shared<WorkerChannel>();
  // Workers still to end; the last one closes the channel, which the driver reads as disconnect.
  std::atomic<std::size_t> live_workers{0};

  void worker_done() {
    if (live_workers.fetch_sub(1) == 1) channel->close();
  }
};

void run_read_call(SharedRun& run, std::size_t index) {
  run.channel->send(Started{index});
  tools::ToolCallResult result = std::unexpected(provider::ApiError::other("工具执行线程异常退出"));
  try {
    const ScopedCallBundle installed(run.bundle);
    const auto& call = run.calls[index];
    const auto started = ToolClock::now();
    result = tools::dispatch_tool_call_guarded(call.name, call.arguments, run.bundle.context);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(ToolClock::now() - started).count();
    if (took >= 200) log::info(kReadRouteLog, fmt::format("⏱ `{}` 耗时 {}ms", call.name, took));
  } catch (const std::exception& e) {
    result = std::unexpected(provider::ApiError::other(e.what()));
  } catch (...) {
    result = std::unexpected(provider::ApiError::other("工具执行线程异常退出"));
  }
  run.channel->send(Finished{index, std::move(result)});
}

bool spawn(const std::shared_ptr<SharedRun>& run, std::string name, std::function<void(SharedRun&)> body) {
  run->live_workers.fetch_add(1);
  try {
    std::thread([run, name = std::move(name), body = std::move(body)] {
      base::name_this_thread(name);
      body(*run);
      run->worker_done();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    run->live_workers.fetch_sub(1);
    return false;
  }
}

tools::ToolCallResult tool_text(std::string_view label, std::string text) {
  return std::unexpected(provider::ApiError::tool(std::string(label), std::move(text)));
}

}  // namespace

std::string user_stop_text(std::string_view label) {
  return fmt::format(
      "⏹ 工具 `{}` 被**用户中止**（已放弃等待，该次执行结果不再采信）。请按用户的新指示继续；**不要原样重试**本次调用。",
      label);
}

ReadRouteOutcome run_read_tools_parallel(std::vector<ReadCall> calls, bool parallel, std::chrono::seconds hard_timeout,
                                         std::chrono::seconds soft_timeout, const std::vector<std::string>& labels,
                                         const ToolWaitHooks& hooks, ToolCallBundle bundle) {
  const std::size_t n = calls.size();
  hard_timeout = std::max(hard_timeout, std::chrono::seconds(1));
  soft_timeout = std::max(soft_timeout, std::chrono::seconds(1));
  const auto label = [&](std::size_t i) -> std::string { return i < labels.size() ? labels[i] : std::string("工具"); };
  const std::uint64_t hard_secs = static_cast<std::uint64_t>(hard_timeout.count());

  auto run = std::make_shared<SharedRun>();
  run->calls = std::move(calls);
  run->bundle = std::move(bundle);
  // The channel's receiving side is dropped when the driver leaves: late results go nowhere.
  struct CloseOnExit {
    std::shared_ptr<WorkerChannel> channel;
    ~CloseOnExit() { channel->close(); }
  } close_on_exit{run->channel};

  std::vector<std::optional<tools::ToolCallResult>> slots(n);
  std::vector<std::optional<ToolClock::time_point>> start(n), restart(n);
  std::vector<bool> soft_prompted(n, false), timed_out(n, false);
  std::vector<std::optional<std::uint64_t>> question(n);
  std::vector<std::size_t> not_started;

  if (n > 0) {
    if (parallel) {
      for (std::size_t i = 0; i < n; ++i)
        if (!spawn(run, fmt::format("tool-read-{}", i), [i](SharedRun& r) { run_read_call(r, i); }))
          not_started.push_back(i);
    } else if (!spawn(run, "tool-read-seq", [n](SharedRun& r) {
                 for (std::size_t i = 0; i < n; ++i) run_read_call(r, i);
               })) {
      for (std::size_t i = 0; i < n; ++i) not_started.push_back(i);
    }
    // No worker at all: nothing will ever close the channel on its own.
    if (run->live_workers.load() == 0) run->channel->close();
  }

  const auto batch_start = hooks.time();
  for (const auto i : not_started) {
    log::warn(kReadRouteLog, fmt::format("工具 `{}` 的执行线程未能启动", label(i)));
    slots[i] = std::unexpected(provider::ApiError::other(fmt::format("工具 `{}` 的执行线程未能启动（并发受限？）", label(i))));
  }

  const auto pending = [&](std::size_t i) { return !slots[i].has_value(); };
  const auto any_pending = [&] {
    return std::any_of(slots.begin(), slots.end(), [](const auto& s) { return !s.has_value(); });
  };
  const auto retract = [&](std::size_t i) {
    if (!question[i]) return;
    if (hooks.watchdog_slot) clear_watchdog_question(*hooks.watchdog_slot, *question[i]);
    if (hooks.prompt_sink) hooks.prompt_sink(PendingConfirm{*question[i], {}, std::nullopt});
    question[i].reset();
  };
  const auto deadline_of = [&](std::size_t i) { return start[i].value_or(batch_start) + hard_timeout; };

  ReadRouteOutcome outcome;
  const auto stop_all = [&] {
    for (std::size_t i = 0; i < n; ++i)
      if (pending(i)) slots[i] = tool_text(label(i), user_stop_text(label(i)));
    outcome.stopped_by_user = true;
  };

  while (any_pending()) {
    if (hooks.per_round) hooks.per_round();

    if (hooks.can_ask()) {
      if (const auto answer = take_watchdog_answer(*hooks.watchdog_slot)) {
        for (std::size_t i = 0; i < n; ++i) {
          if (!question[i] || *question[i] != answer->question_id) continue;
          retract(i);
          if (answer->choice == WatchdogChoiceValue::Stop) {
            if (hooks.cancel) hooks.cancel->store(true);
            log::warn(kReadRouteLog, fmt::format("看门狗：用户选择中止本轮（`{}` 起的批次）", label(i)));
            stop_all();
          } else if (answer->choice == WatchdogChoiceValue::KeepWaiting) {
            soft_prompted[i] = false;
            restart[i] = hooks.time();
            log::info(kReadRouteLog, fmt::format("看门狗：用户选择继续等待 `{}`", label(i)));
          }
          break;
        }
        if (outcome.stopped_by_user) break;
      }
    }

    if (base::is_cancelled(hooks.cancel)) {
      stop_all();
      break;
    }

    const auto now = hooks.time();
    for (std::size_t i = 0; i < n; ++i) {
      if (!pending(i) || soft_prompted[i]) continue;
      const auto reference = restart[i] ? *restart[i] : start[i].value_or(batch_start);
      if (now - reference < soft_timeout) continue;
      soft_prompted[i] = true;
      const auto deadline = deadline_of(i);
      const std::uint64_t remaining = deadline > now ? whole_seconds(deadline - now) : 0;
      const std::uint64_t elapsed = whole_seconds(now - start[i].value_or(batch_start));
      const auto elapsed_words = elapsed_text(elapsed);
      log::warn(kReadRouteLog, fmt::format("工具 `{}` 已运行 {}（软超时）—— 提示用户可继续或中止（硬超时 {}s）", label(i),
                                  elapsed_words, hard_secs));
      if (hooks.can_ask()) {
        const auto asked =
            ask_watchdog_question(*hooks.watchdog_slot, label(i), elapsed, remaining, WatchdogKind::Read, true);
        question[i] = asked.request_id;
        hooks.prompt_sink(asked);
      } else if (hooks.status) {
        hooks.status(fmt::format(
            "⏳ 工具 `{}` 已运行 {} 仍在执行 —— 可继续等；**想停就点停止（或发送「中止」）**，我会立刻放弃等待并收尾。超过 {}s 未返回我会自动放弃并继续。",
            label(i), elapsed_words, hard_secs));
      }
    }

    // The next deadline: every pending call in parallel mode; in sequence only calls that started.
    std::optional<ToolClock::time_point> next;
    for (std::size_t i = 0; i < n; ++i) {
      if (!pending(i) || (!parallel && !start[i])) continue;
      const auto d = deadline_of(i);
      if (!next || d < *next) next = d;
    }
    if (!next) next = batch_start + hard_timeout;
    const auto left = *next > now ? *next - now : ToolClock::duration::zero();
    const auto wait = std::min<ToolClock::duration>(left, kToolWaitStep);
    auto received = run->channel->receive_for(wait);

    if (received) {
      if (auto* s = std::get_if<Started>(&*received)) {
        if (s->index < n) start[s->index] = hooks.time();
      } else if (auto* f = std::get_if<Finished>(&*received)) {
        if (f->index < n && pending(f->index)) {
          slots[f->index] = std::move(f->result);
          retract(f->index);
        }
      }
      continue;
    }
    if (received.error() == base::ReceiveError::Closed) {
      for (std::size_t i = 0; i < n; ++i)
        if (pending(i))
          slots[i] = std::unexpected(provider::ApiError::other(fmt::format("工具 `{}` 未返回结果（执行线程已退出）", label(i))));
      break;
    }
    // Timed out: give up the calls past their deadline.
    const auto at = hooks.time();
    std::vector<std::size_t> overdue;
    for (std::size_t i = 0; i < n; ++i) {
      if (!pending(i) || (!parallel && !start[i])) continue;
      if (at >= deadline_of(i)) overdue.push_back(i);
    }
    if (!parallel && overdue.empty() && at >= batch_start + hard_timeout &&
        std::none_of(start.begin(), start.end(), [](const auto& s) { return s.has_value(); }))
      for (std::size_t i = 0; i < n; ++i)
        if (pending(i)) overdue.push_back(i);
    for (const auto i : overdue) {
      log::warn(kReadRouteLog, fmt::format("工具 `{}` 超过 {}s 未返回 —— 放弃等待，标记为超时未完成（回合继续）", label(i), hard_secs));
      slots[i] = tool_text(
          label(i),
          fmt::format(
              "⏱ 工具 `{}` 超过 {}s 未返回 —— 已**放弃等待**（该次执行判定为卡死，结果不再采信），回合继续。请换更小的范围或别的工具重试；**不要原样重复本次调用**。",
              label(i), hard_secs));
      timed_out[i] = true;
      retract(i);
    }
    if (!parallel && !overdue.empty()) {
      const auto stuck = label(overdue.front());
      for (std::size_t i = 0; i < n; ++i)
        if (pending(i))
          slots[i] = tool_text(
              label(i),
              fmt::format(
                  "⏹ 工具 `{}` 未执行：同批的 `{}` 超时卡死，而读工具在 IDE 下是**顺序**执行的，它排在后面没能开始。前序解决后重试本调用即可。",
                  label(i), stuck));
    }
  }

  for (std::size_t i = 0; i < n; ++i) retract(i);
  outcome.results.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    outcome.results.push_back(ReadRouteResult{std::move(*slots[i]), timed_out[i]});
  return outcome;
}

}  // namespace zelt::session
