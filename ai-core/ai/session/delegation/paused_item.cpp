#include "ai/session/delegation/paused_item.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "ai/session/delegation/limits.hpp"
#include "ai/session/delegation/paused_scenes.hpp"

namespace zelt::delegation {

PausedItem paused_scene_to_record(std::string_view map_key, const PausedDelegation& scene) {
  const ActiveDelegation& run = scene.delegation;
  PausedItem item;
  item.map_key = std::string(map_key);
  item.agent_id = run.agent_id;
  item.agent_name = run.agent_name;
  item.task = run.task;
  item.work_item_id = run.work_item_id;
  item.api_messages = run.messages();
  item.ui_messages = run.ui_messages;
  item.rolling_summary = run.rolling_summary;
  item.turn_count = run.turn_count;
  item.tool_rounds = run.tool_rounds;
  item.max_tool_rounds = run.max_tool_rounds;
  item.max_context_pct = run.max_context_pct;
  item.max_tool_calls = run.max_tool_calls;
  item.total_tool_calls = run.total_tool_calls;
  item.read_only_calls = run.read_only_calls;
  item.phase_guard_sent = run.phase_guard_sent;
  item.calls_at_resume_start = scene.calls_at_resume_start;
  item.resume_count = scene.resume_count;
  item.recent_fingerprints = run.recent_fingerprints;
  item.output_schema = run.output_schema;
  item.parent_tool_call_id = run.parent_tool_call_id;
  item.last_api_id = run.last_api_id;
  item.last_model = run.last_model;
  item.org_role = run.org_role;
  item.role_tools = run.role_tools;
  item.worktree = run.worktree;
  item.worktree_path = run.worktree_path;
  item.plan_paths = run.plan_paths;
  item.org_id = run.org_id;
  item.stopped_at = scene.stopped_at;
  item.stopped_reason = scene.stopped_reason;
  item.written = scene.written;
  item.last_reply = scene.last_reply;
  item.checkpoint = scene.checkpoint;
  return item;
}

PausedDelegation paused_scene_from_record(PausedItem item) {
  PausedDelegation scene;
  ActiveDelegation& run = scene.delegation;
  run.agent_id = std::move(item.agent_id);
  run.map_key = item.map_key;
  run.agent_name = std::move(item.agent_name);
  run.task = std::move(item.task);
  run.work_item_id = std::move(item.work_item_id);
  run.api_messages = std::make_shared<session::History>(std::move(item.api_messages));
  run.ui_messages = std::move(item.ui_messages);
  run.rolling_summary = std::move(item.rolling_summary);
  run.turn_count = item.turn_count;
  run.tool_rounds = item.tool_rounds;
  run.max_tool_rounds = item.max_tool_rounds;
  run.max_context_pct = item.max_context_pct;
  run.max_tool_calls = item.max_tool_calls;
  run.total_tool_calls = item.total_tool_calls;
  run.read_only_calls = item.read_only_calls;
  run.phase_guard_sent = item.phase_guard_sent;
  run.calls_at_resume_start = item.calls_at_resume_start;
  run.resume_count = std::min(item.resume_count, kMaxResumes);
  run.recent_fingerprints = std::move(item.recent_fingerprints);
  run.output_schema = std::move(item.output_schema);
  run.parent_tool_call_id = std::move(item.parent_tool_call_id);
  run.last_api_id = std::move(item.last_api_id);
  run.last_model = std::move(item.last_model);
  run.org_role = std::move(item.org_role);
  run.role_tools = std::move(item.role_tools);
  run.worktree = item.worktree;
  run.worktree_path = std::move(item.worktree_path);
  run.plan_paths = std::move(item.plan_paths);
  run.org_id = std::move(item.org_id);
  run.recon_budget = reconnaissance_budget(item.max_tool_calls);
  scene.stopped_at = std::move(item.stopped_at);
  scene.stopped_reason = std::move(item.stopped_reason);
  scene.written = std::move(item.written);
  scene.last_reply = std::move(item.last_reply);
  scene.checkpoint = std::move(item.checkpoint);
  scene.calls_at_resume_start = item.calls_at_resume_start;
  scene.resume_count = run.resume_count;
  return scene;
}

}  // namespace zelt::delegation
