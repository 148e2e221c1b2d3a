#include "ai/remote/http/remote_worker.hpp"

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ai/session/remote_phase.hpp"
#include "ai/session/remote_runtime.hpp"
#include "base/testing/file_text.hpp"
#include "log/log.hpp"

namespace zelt::remote_http {
namespace {

RemoteInbound worker_message(std::string source, std::string text) {
  return RemoteInbound{std::make_shared<base::Channel<std::string>>(), std::move(source), std::move(text), {},
                       std::nullopt};
}

std::string worker_reply(const RemoteInbound& message) {
  return message.reply->try_receive().value_or("<none>");
}

// The texts the runtime's chat sender was asked to send, as "target: text".
struct WorkerChatLog {
  std::mutex mu;
  std::vector<std::string> sent;
};

TEST(RemoteWorker, ABatchIsAnsweredInOrderThroughFailuresFallbacksAndGoneWaiters) {
  log::ensure_log_initialized();
  const auto runtime = session::remote_runtime();
  const auto chat = std::make_shared<WorkerChatLog>();
  {
    std::lock_guard lock(runtime->chat_sender.mu);
    runtime->chat_sender.value = [chat](std::string_view target, std::string_view text) {
      std::lock_guard l(chat->mu);
      chat->sent.push_back(std::string(target) + ": " + std::string(text));
    };
  }
  std::vector<RemoteInbound> batch;
  batch.push_back(worker_message("http:1", "boom"));
  batch.push_back(worker_message("http:2", "hello"));
  batch.push_back(worker_message("telegram:3", "already answered"));
  batch.push_back(worker_message("http:4", "nobody waits"));
  batch.push_back(worker_message("http:5", "silent"));
  const std::vector<RemoteInbound> kept = batch;
  kept[3].reply->close();
  kept[4].reply->close();
  session::mark_final_reply_waiter(runtime->phases, "telegram:3");

  std::vector<std::string> asked;
  answer_remote_inbound_batch(std::move(batch), [&](const RemoteInbound& message) -> std::string {
    asked.push_back(message.text);
    if (message.text == "boom") throw std::runtime_error("broken");
    if (message.text == "silent") return {};
    return "re: " + message.text;
  });

  EXPECT_EQ(asked, (std::vector<std::string>{"boom", "hello", "nobody waits", "silent"}));
  EXPECT_EQ(worker_reply(kept[0]), kRemoteWorkerFailure);
  EXPECT_EQ(worker_reply(kept[1]), "re: hello");
  // The fallback's source: released with an empty reply, its mark taken, nothing run.
  EXPECT_EQ(worker_reply(kept[2]), "");
  EXPECT_FALSE(session::take_final_reply_waiter(runtime->phases, "telegram:3"));
  {
    std::lock_guard lock(chat->mu);
    // The gone waiter's reply went to its chat; an empty reply sends nothing.
    EXPECT_EQ(chat->sent, (std::vector<std::string>{"http:4: re: nobody waits"}));
  }
  const std::string log_text = zelt::testing::read_file(log::main_log_path());
  EXPECT_NE(log_text.find("远程回合 panic，已捕获并继续（source=http:1）"), std::string::npos);
  EXPECT_NE(log_text.find("空终稿信号：解锁等待中的远程回合 source=telegram:3 "
                          "reason=headless_worker:fallback_handled（本批已被降级路径处理）"),
            std::string::npos);
  std::lock_guard lock(runtime->chat_sender.mu);
  runtime->chat_sender.value = nullptr;
}

}  // namespace
}  // namespace zelt::remote_http
