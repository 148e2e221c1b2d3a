// The mock model that an evaluation replay runs the agent against: a small blocking HTTP/1.1
// server on 127.0.0.1 that answers every request as a chat-completions endpoint, from the case's
// mock rules (mock_reply.hpp) or, for a case without rules, from the two-phase plan-gate script.
// It records every model request it answers so that the case's checks can read what the agent
// sent.
//
// The server reads requests its own way on purpose: the length header is recognised only as
// "content-length: " with exactly one blank, an "Expect: 100-continue" head gets the interim answer,
// the body is taken as read, and every status but 200 carries the reason "Bad Request". A general
// HTTP parser would accept more and answer differently, which would change what cases prove.
//
// One server thread serves one connection at a time; the accept loop polls every 5 ms so that
// stopping is seen at once, and a silent client holds it for at most 10 s per read. The listener
// is bound to the loopback address only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/evaluation/golden_trajectory.hpp"
#include "ai/evaluation/mock_reply.hpp"
#include "base/error.hpp"

namespace zelt::evaluation {

// The script for a case without mock rules: before the plan is approved the model calls
// `first_tool`, and once the plan gate has blocked it says it waits; after approval it calls
// `second_tool` for as long as every tool result so far was a block, then finishes.
struct PlanGateScript {
  std::string first_tool;
  std::string second_tool;
  nlohmann::json first_args;
  nlohmann::json second_args;
  std::string first_text;
  std::string second_text;
};

// The plan-gate script of a case's expected outcome: the first tool of `tool_sequence_contains`
// with a memory note, then "write_file" of "// eval replay\n" to the first of `written_files`
// ("src/hello.rs" when there is none). None when `tool_sequence_contains` is empty.
std::optional<PlanGateScript> plan_gate_script_for(const ExpectedOutcome& expected);

// The model request bodies a server answered, in arrival order.
struct MockRequestLog {
  std::mutex mutex;
  std::vector<std::string> bodies;
};

// The next id of the process-wide tool-call counter ("call_eval_1" first). Never reset: every
// tool-call answer of every server in the process takes the next value.
std::string next_mock_tool_call_id();

class MockLlmServer {
 public:
  // Binds 127.0.0.1 with a port the system chooses and starts the server thread with copies of
  // the rules and the script (used only when `rules` is empty).
  static Result<std::unique_ptr<MockLlmServer>> start(std::vector<MockRule> rules,
                                                      std::optional<PlanGateScript> script);
  // Stops the thread and waits for it; the listener is closed.
  ~MockLlmServer();
  MockLlmServer(const MockLlmServer&) = delete;
  MockLlmServer& operator=(const MockLlmServer&) = delete;

  std::uint16_t port() const { return port_; }
  // Sets the stop flag and joins the server thread; later calls do nothing.
  void stop();

  // Shared with the case runner; they outlive the server while held.
  const std::shared_ptr<MockRequestLog>& request_log() const { return log_; }
  // The number of answered model requests, also the index of the one being answered (from 1);
  // intent-classification requests are not counted.
  const std::shared_ptr<std::atomic<std::uint64_t>>& request_counter() const { return counter_; }
  // Set by the case runner when the case approves the plan; read by the plan-gate script.
  const std::shared_ptr<std::atomic<bool>>& approval_flag() const { return approved_; }

 private:
  MockLlmServer() = default;
  void serve();
  void serve_connection(int fd);

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<MockRule> rules_;
  std::optional<PlanGateScript> script_;
  std::shared_ptr<MockRequestLog> log_ = std::make_shared<MockRequestLog>();
  std::shared_ptr<std::atomic<std::uint64_t>> counter_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> approved_ = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Whether a rule's condition holds for a request body (the raw text that arrived) and the
// request's index.
bool mock_condition_holds(const MockWhen& when, std::string_view body, std::uint64_t index);

}  // namespace zelt::evaluation
