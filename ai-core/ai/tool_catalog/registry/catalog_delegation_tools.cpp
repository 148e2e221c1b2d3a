// The delegation, worktree and workflow tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kDelegationToolsTexts[] = {
    // delegate
    {"delegate",
     "多 Agent 委派（合并工具）：delegate=委派子任务（agent_id, task 或 tasks 批量, output_schema, work_item_id, budget）；control=管理运行中委派（sub_action: list/steer/stop/resume + delegation_id/message；resume=续跑因工具预算暂停的委派）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"delegate", "control"})},
               {"sub_action",
                enum_prop({"list", "steer", "stop", "resume"},
                          "control：list=列活跃与暂停项 / steer=追加指示 / stop=停止 / resume=续跑暂停项")},
               {"agent_id",
                prop("string", "delegate：委派给哪个 Agent（如 developer / ops）；program 下可用 team/role 跨团队")},
               {"task", prop("string", "delegate：子任务描述（单任务）")},
               {"tasks", array_of(prop("string"), "delegate：批量子任务（与 task 二选一）")},
               {"output_schema", prop("string", "delegate：要求子 Agent 按此结构返回（省略=自由文本）")},
               {"work_item_id",
                prop(
                    "string",
                    "delegate：工作项 id（省略=不读取 brief）；自动读取 .zelt-agent/org/<org>/briefs/<id>.md 并作为任务前缀")},
               {"budget",
                object_prop(
                    {
                        {"max_rounds",
                         bounded(prop("integer", "本次委派最多工具轮次（多页/多站调研建议≥16，小任务才收紧）"), 1,
                                 std::nullopt)},
                        {"max_calls", bounded(prop("integer", "本次委派最多工具调用数"), 1, std::nullopt)},
                        {"max_context_pct",
                         bounded(
                             prop(
                                 "integer",
                                 "请求前上下文预检阈值（窗口百分比，默认 90；多页调研不要降到 60 以下，否则工具结果可能被压到 1KB）"),
                             20, 90)},
                    },
                    kNoRequired, "delegate：可选单次委派预算（只收紧全局上限）")},
               {"delegation_id", prop("string", "control：要操作的委派 id（list 时省略）")},
               {"message", prop("string", "control：给该委派的新指示（steer 用）或续跑指示（resume 用）")},
           },
           required({"action"}));
     }},
    // worktree
    {"worktree",
     "委派隔离工作区（worktree）：status=查看分支/脏文件/变更与潜在冲突；diff=只读 diff 预览；merge=显式合并回当前项目（**需用户确认**，冲突会 abort 并保留 worktree；只操作当前项目的委派 worktree）。agent_id 可传 worktree key（team__agent），也可传 agent_id+team_id。",
     [] {
       return object_schema(
           {
               {"action",
                enum_prop({"status", "diff", "merge"}, "status=只读状态 / diff=只读 diff / merge=合并（需确认）")},
               {"agent_id", prop("string", "委派 Agent id 或 worktree key（如 team__agent）")},
               {"team_id", prop("string", "可选团队 id；提供时按 team__agent 定位 worktree")},
               {"max_chars", prop("integer", "diff 最大字符数（默认 8000，500..20000）")},
           },
           required({"action", "agent_id"}));
     }},
    // workflow
    {"workflow",
     "Workflow（合并工具）：run=执行 DAG 就绪节点（dag 或 workflow_id）；list=列出磁盘定义；status=活跃进度摘要；draft=创建自动化草稿（yaml/json；只落草稿区，不写入 workflows/、不启用调度）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"run", "list", "status", "draft"})},
               {"dag", prop("string", "run：直接给 DAG 定义（JSON）；与 workflow_id 二选一")},
               {"workflow_id", prop("string", "run：跑磁盘上哪个定义；draft：YAML 缺省 id 时使用")},
               {"dry_run", prop("boolean", "run：只校验不执行（省略=false）")},
               {"resume_run_id", prop("string", "run：从哪次运行续跑")},
               {"yaml", prop("string", "draft：WorkflowFile YAML/JSON；与 json 二选一")},
               {"json", prop("object", "draft：WorkflowFile 结构化 JSON；与 yaml 二选一")},
               {"base_id", prop("string", "draft：覆盖已有 workflow 时用于 diff 的 id（省略=自动检测）")},
               {"base_hash", prop("string", "draft：覆盖基线 sha256（省略=自动取当前文件）")},
               {"title", prop("string", "draft：草稿标题（省略用 description/id）")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> delegation_tool_texts() { return kDelegationToolsTexts; }

}  // namespace zelt::tools::catalog
