// Test helpers of the turn loop's tests (turn_loop_test.cpp, turn_rounds_test.cpp): services that
// script the loop's neighbours.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/session/post_turn.hpp"
#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session::testing {

// Neighbours of the turn loop, scripted: an organisation and its budget, the interactive guard,
// members kept running, slash answers, and what the detached workers received.
class LoopServices : public SessionServices {
 public:
  std::optional<std::string> org, budget_notice, slash_answer;
  bool keep_members_running = false;
  int guards_taken = 0, guards_released = 0;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<LessonWork> lessons;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> worklogs;

  bool begin_interactive_turn(Session&) override {
    ++guards_taken;
    return true;
  }
  void finish_interactive_turn(Session&) override { ++guards_released; }
  std::optional<std::string> find_orgs_of_agent(Session&, std::string_view, std::string_view) override { return org; }
  std::optional<std::string> org_budget_exceeded_notice(Session&, std::string_view, std::string_view) override {
    return budget_notice;
  }
  std::optional<std::string> run_slash_command_text(Session&, std::string_view) override { return slash_answer; }
  void launch_pending_delegations(Session& session, TurnHandles&) override {
    if (keep_members_running) session.running_members->replace({"coder"});
  }
  void run_lesson_worker(LessonWork work) override {
    std::lock_guard lock(mu);
    lessons.push_back(std::move(work));
    cv.notify_all();
  }
  void run_worklog_update(WorklogWork work) override {
    std::lock_guard lock(mu);
    worklogs.emplace_back(work.first_turn, work.last_turn);
    cv.notify_all();
  }
  template <class Pred>
  bool wait(Pred pred) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(10), pred);
  }
};

}  // namespace zelt::session::testing
