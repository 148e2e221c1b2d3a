// A second process for the task event tests: it records events in the event file of
// ZELT_DATA_DIR as a worker or a command of another agent process would.
//
//   task_event_child <prefix> <n>   records the webhook events "<prefix>-1" … "<prefix>-n"
#include <string>

#include "ai/tasks/task_events.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string prefix = argv[1];
  const int count = std::stoi(argv[2]);
  for (int i = 1; i <= count; ++i)
    zelt::tasks::notify_task_event(zelt::tasks::task_trigger::Webhook{prefix + "-" + std::to_string(i), "", std::nullopt, std::nullopt});
  return 0;
}
