// The agent organisation tool.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

#include <span>
#include <string_view>

#include "ai/agent_org/org_tool_actions.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kAgentOrgToolTexts[] = {
    // agent_org
    {"agent_org",
     "Agent Org（团队编排）：init=初始化软件工厂组织；intake=外部请求入队（默认 dry_run）；status/list=查看角色与工作项（含 role→agent）；orgs=多 org 概览；budget=预算/用量；brief=创建工作项简报（title/goal/role/acceptance）；update=更新工作项状态；review=记录 reviewer 复审结论（verdict=pass/fail；done 默认必须有一致复审通过证据）；remember=写入 org 共享记忆（text/scope/source/confidence/tags/supersedes）；recall=召回记忆（query/scope/top_k/include_withdrawn）；memory=列出全部记忆（含撤回/被替代）；correct=用新记录更正旧记忆（record_id/text）；withdraw=撤回记忆（record_id/reason）；routine_list=查看组织 routines；routine_sync=把 routines 幂等同步为定时任务；ticket_list=列出高风险审批票据；veto=reviewer 风险否决工作项（必须改方案后才能 resolve_veto→done）；resolve_veto=记录否决已处理；template_list=内置+本地模板；template_save=把当前 org 存为本地模板；secondmate_list/register/remove=多主机 secondmate（只存环境变量名）；secondmate_probe=探测远端；secondmate_dispatch/status/cancel=派发/查询/取消只读报告 job；secondmate_list_jobs=查看本地 job；team_create/update/delete=自定义团队（members 为 {role_id,name,agent} 数组，删除进 .trash）；export=导出 org.json；import=导入/恢复 org.json（同内容幂等、不同内容冲突，force 才覆盖）；report=写研究/策略/风险报告（research 必须有 sources）；records_list=查看工作项/报告/票据（只读，票据不可删）；work_item_archive=归档工作项（cancelled + note archived，保留 state/brief）；work_item_delete=删除工作项到 .trash（未完成需 force）；report_delete=删除报告到 .trash；records_cleanup=批量清理 done/failed/cancelled 工作项或全部报告（票据拒绝）；work_item_attempt=记录一次测试/修复尝试（attempts+1、last_error；达到 max_attempts 必须停手上报）；merge_list=查看 program 合并队列；merge_apply=应用一条已批准的 program 合并。写操作只落组织工作区，合并/发布仍需用户批准",
     [] {
       return object_schema(
           {
               {"action", enum_prop(std::span<const std::string_view>(agent_org::kOrgToolActionNames))},
               {"org_id", prop("string", "组织 id（省略=会话绑定，其次唯一 org；多 org 无绑定需显式传）")},
               {"template",
                prop(
                    "string",
                    "init：模板 id（内置或本地；默认 software-factory）；team_create：团队模板（software-factory/research-desk/trading-desk）；template_save：保存为的模板 id（默认=org_id）")},
               {"title", prop("string", "brief：工作项标题")},
               {"parent_item", prop("string", "brief：父 program 工作项 id（子团队 brief 用）")},
               {"goal", prop("string", "brief：工作项目标")},
               {"role", prop("string", "brief/review/veto：执行或审查角色（默认 builder/reviewer）")},
               {"depends_on", prop("string", "brief：依赖项（工作项 id 或说明；id 会参与 running/done 依赖门禁）")},
               {"acceptance", prop("string", "brief：验收标准")},
               {"verification",
                enum_prop(
                    {"tests", "docs", "artifact", "manual"},
                    "brief：验收方式（tests=跑 test_command；docs/artifact/manual=不要求全量测试，test_command 可空）")},
               {"test_command",
                prop("string",
                     "brief/work_item_attempt：验收命令（builder 每轮必须跑；verification!=tests 时可为空）")},
               {"max_attempts", prop("integer", "brief：最大尝试次数（默认 3，上限 50；到上限必须停下上报）")},
               {"error", prop("string", "work_item_attempt：最近一次测试/修复错误摘要")},
               {"id",
                prop("string",
                     "update/work_item_attempt/work_item_archive/work_item_delete/secondmate_dispatch：工作项 id")},
               {"status",
                enum_prop(
                    {"planned", "dispatched", "running", "blocked", "review", "done", "failed", "cancelled"},
                    "update：新状态（running/done 前依赖必须 done；done 仅在 verification=tests 且 test_command 非空时要求最近一次实测通过，且 reviewer 复审通过；force=true 需 note 说明）；records_list/records_cleanup：按状态过滤（清理仅 done/failed/cancelled）")},
               {"verdict",
                enum_prop(
                    {"pass", "fail"},
                    "review：复审结论；pass 后才允许 done（仍需测试/依赖门禁），fail 会把 review 状态退回 running 并作废旧证据")},
               {"note", prop("string", "update/review：备注；review 必填（结论 + file:line + 最小修复建议）")},
               {"text", prop("string", "remember/correct：记忆正文")},
               {"scope", enum_prop({"org", "role", "session"}, "remember：记忆范围（默认 org）")},
               {"source",
                prop(
                    "string",
                    "remember/intake：来源标签（remember=conversation/file/tool/human；intake=webhook/email/api/manual/issue/chat）")},
               {"confidence", prop("number", "remember：置信度 0.0–1.0（默认 0.6）")},
               {"supersedes", prop("string", "remember：要替代的旧记忆 id（可选）")},
               {"tags", array_of(prop("string"), "remember：标签数组或逗号分隔字符串")},
               {"query", prop("string", "recall：检索词")},
               {"record_id", prop("string", "correct/withdraw：目标记忆 id")},
               {"top_k", prop("integer", "recall：最多返回条数（默认 8）")},
               {"include_withdrawn", prop("boolean", "recall：是否包含已撤回/被替代记录（默认 false）")},
               {"reason", prop("string", "withdraw/veto/resolve_veto：原因")},
               {"secondmate_id", prop("string", "secondmate_register/remove：secondmate id")},
               {"agent", prop("string", "secondmate_register：agent id 或角色 id")},
               {"host", prop("string", "secondmate_register：主机名（可带端口，不含路径）")},
               {"endpoint", prop("string", "secondmate_register：http(s) 地址（不含查询串/用户信息）")},
               {"token_env", prop("string", "secondmate_register：密钥所在环境变量名（不得传密钥值）")},
               {"mode", enum_prop({"report"}, "secondmate_register/dispatch：能力档位（P1 仅 report）")},
               {"workspace_key",
                prop("string", "secondmate_register：远端 workspace 白名单键（请求只带键，不带路径）")},
               {"job_id", prop("string", "secondmate_status/cancel：job id")},
               {"context_paths",
                prop("string", "secondmate_dispatch：远端 workspace 内相对路径，逗号分隔（最多 8 个）")},
               {"max_tokens", prop("integer", "secondmate_dispatch：远端 job token 上限（默认 200000）")},
               {"team_id",
                prop("string", "team_create：团队 id（省略自动生成）；brief：归属团队 id（program 汇总用）")},
               {"team_kind", enum_prop({"team", "program"}, "team_create：team=普通团队（默认）/ program=项目群")},
               {"teams", array_of(prop("string"), "team_create/team_update：program 的子团队 id 列表（普通团队省略）")},
               {"name", prop("string", "team_create/team_update：团队名称")},
               {"members", array_of(object_schema(
                                        {
                                            {"role_id", prop("string")},
                                            {"name", prop("string")},
                                            {"agent", prop("string")},
                                        },
                                        required({"agent"})),
                                    "team_create/team_update：成员数组，agent 必填，role_id/name 省略用 agent")},
               {"coordinator_role", prop("string", "team_create/team_update：协调者角色 id（默认第一个成员）")},
               {"external_id", prop("string", "intake：外部请求 id（截断 200 字符）")},
               {"dry_run", prop("boolean", "intake：只预览不写盘（默认 true）")},
               {"ticket_status",
                enum_prop({"pending", "approved", "executed", "rejected"}, "ticket_list：按状态过滤（省略=全部）")},
               {"org_json", prop("string", "import：完整 org.json 文本")},
               {"force",
                prop(
                    "boolean",
                    "import/template_save：内容冲突时强制覆盖；work_item_delete：删除未完成工作项需 force=true；update：跳过依赖/测试/复审门禁（必须在 note 写明原因）")},
               {"record_kind",
                enum_prop({"items", "reports", "tickets"},
                          "records_list/records_cleanup：记录类型（默认 items；tickets 只读，清理会拒绝）")},
               {"kind", enum_prop({"research", "strategy", "risk", "manifest", "ops", "general"},
                                  "report：报告类型（默认 general）")},
               {"content", prop("string", "report：正文 Markdown")},
               {"metrics", prop("object", "report：回测/收益指标（写入 Metrics JSON 块）")},
               {"sources", array_of(prop("string"),
                                    "report：来源列表（research 必填；也可传 {title,url,date} 对象，运行时接受）")},
               {"report_id", prop("string", "report：报告 id（省略自动生成）；report_delete：要删除的报告 id")},
               {"merge_id", prop("string", "merge_apply：合并队列条目 id（merge_list 查看）")},
               {"path", prop("string", "export/import：项目内相对文件路径（可选）")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> agent_org_tool_texts() { return kAgentOrgToolTexts; }

}  // namespace zelt::tools::catalog
