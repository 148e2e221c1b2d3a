// The user question and the plan workflow tools.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kQuestionPlanToolsTexts[] = {
    // ask_user
    {"ask_user",
     "向用户确认一件事。用在**信息真的不够**时：不知道是哪个文件/哪件事、需求自相矛盾、同一类「找不到」失败反复出现。**必须**给一个 assumed_default（用户不回你就按它继续）—— 这是本工具与「停下来等」的区别：它**不硬停回合**。同一回合最多问一次",
     [] {
       return object_schema(
           {
               {"question", prop("string", "要问用户的那一句话（具体、一次一个）")},
               {"options", array_of(prop("string"), "可选的 2-4 个候选答案，便于用户点选")},
               {"assumed_default",
                prop("string", "**必填**：用户不回答时你会怎么做（例如「按 conf/app.toml 继续」）—— 缺了会被拒")},
           },
           required({"question", "assumed_default"}));
     }},
    // update_workflow
    {"update_workflow",
     "统一更新工作流进度。mode=plan（执行计划）: create/start/complete/fail/skip/clear（create 时 detail=JSON 步骤）；mode=task（任务面板）: begin/subtask/delegate/obsolete/clear_completed。读写测试进度自动同步。⚠️ mode=task 的 action=clear 仅在用户明确要求时使用；清理已完成项用 clear_completed。mode=plan 的 clear 只清当前展示的计划（不动任务板/用户数据）：计划已完成、被新目标取代，或用户同意放弃时可清；不确定就先问一句。",
     [] {
       return object_schema(
           {
               {"mode", enum_prop({"plan", "task"}, "plan=执行计划 task=任务面板")},
               {"action", prop("string", "动作，取值见 mode 说明")},
               {"step_id", prop("integer", "plan 模式步骤编号 1-based")},
               {"task_id", prop("string", "task 模式任务 ID")},
               {"title", prop("string", "task 模式标题")},
               {"parent_id", prop("string", "task subtask 父 ID")},
               {"detail",
                prop(
                    "string",
                    "plan create/revise 传 JSON 步骤数组（数组直接传即可，字符串形式的 JSON 亦可），**每步用 `description` 字段写做什么**（也接受 `title`），如 [{\"description\":\"改 model.py 的注意力层\",\"expected_tool\":\"write_file\"}]；每步可带 evidence:[{\"kind\":\"command\",\"summary\":\"...\",\"command\":\"...\",\"exit_code\":0}]（验证证据）；complete 可在 detail 传 evidence 对象；其余 action 为备注文本")},
               {"agent_id", prop("string", "task delegate 目标 Agent")},
           },
           required({"mode", "action"}));
     }},
};

}  // namespace

std::span<const EntryText> question_plan_tool_texts() { return kQuestionPlanToolsTexts; }

}  // namespace zelt::tools::catalog
