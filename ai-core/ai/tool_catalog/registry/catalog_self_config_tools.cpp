// The self-configuration tools: configuration, profiles and self-evolution.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kSelfConfigToolsTexts[] = {
    // self_config
    {"self_config",
     "AI 自配置（合并工具）：get=读取当前配置（密钥脱敏）；audit=审计日志；update=修改配置叶子路径（path, value，需授权；仅调参类白名单，凭据/权限/端点不可改）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"get", "audit", "update"})},
               {"path", prop("string", "update：要改的配置 JSON 路径（点分精确叶子，如 temperature）—— **必填**")},
               {"value", prop("string", "update：新值（JSON 字面量）—— **必填**")},
           },
           required({"action"}));
     }},
    // product_help
    {"product_help",
     "产品能力目录（只读）：不传参数列出功能；query=关键词；feature_id=精确功能。返回入口、前置条件、步骤与相关配置路径。回答“怎么用/怎么配”前先用它，不要猜产品功能",
     [] {
       return object_schema(
           {
               {"query", prop("string", "关键词或自然语言问题，如 telegram、怎么开远程、配置 API")},
               {"feature_id", prop("string", "精确功能 id；省略则按 query 搜索")},
               {"limit", prop("integer", "最多返回几个功能（1–10，默认 5）")},
           },
           required({}));
     }},
    // apply_config_plan
    {"apply_config_plan",
     "多字段配置计划（写，需用户确认）：changes=[{path,value}] + summary；只写白名单内非敏感字段；确认后逐项写入、记录审计并生成回滚快照。先 product_help/config_schema 确认入口与字段，不要直接猜",
     [] {
       return object_schema(
           {
               {"summary", prop("string", "给用户看的一句话变更说明")},
               {"changes",
                array_of(object_schema(
                             {
                                 {"path", prop("string", "白名单内的精确配置路径，如 temperature、telegram_enabled")},
                                 {"value", prop("string", "新值；按 JSON 字面量解析（0.3 / true / 文本）")},
                             },
                             required({"path", "value"})),
                         "要修改的字段列表（1–20 个）")},
           },
           required({"changes"}));
     }},
    // rollback_config
    {"rollback_config",
     "回滚配置计划（写，需用户确认）：snapshot_id 省略=最近一次；当前值被其他修改过时需 force=true；成功后移除该快照并记审计",
     [] {
       return object_schema(
           {
               {"snapshot_id", prop("string", "要回滚的快照 id；省略=最近一次")},
               {"force", prop("boolean", "当前值与快照不一致时仍强制覆盖（默认 false）")},
           },
           required({}));
     }},
    // config_schema
    {"config_schema",
     "配置字段说明（只读）：field=精确字段；query/group=筛选；返回类型、分组、默认值、是否密钥、示例与获取方式，不返回任何配置值。修改配置前先用它确认字段",
     [] {
       return object_schema(
           {
               {"field", prop("string", "精确字段名，如 temperature、remote_enabled")},
               {"query", prop("string", "按字段名/标签/分组关键词筛选")},
               {"group", prop("string", "按分组筛选，如 Memory、Channels")},
               {"limit", prop("integer", "最多返回几个字段（1–50，默认 20）")},
           },
           required({}));
     }},
    // manage_profile
    {"manage_profile",
     "档案管理（合并工具，需授权）：api=修改 API 档案（profile_id, model/base_url/api_key…）；agent_soul=修改 Agent 人格；reset_soul=重置为默认；agent_create/agent_update=新建/编辑自定义 Agent；agent_delete=删除自定义 Agent",
     [] {
       return object_schema(
           {
               {"action",
                enum_prop({"api", "agent_soul", "reset_soul", "agent_create", "agent_update", "agent_delete"})},
               {"profile_id",
                prop("string", "api：改哪个 API 档案（省略=当前档案）；reset_soul：可选，只重置这一个档案")},
               {"field",
                prop("string", "api：要改的字段名（model / base_url / api_key…）；agent_soul：要改的人格字段")},
               {"value", prop("string", "api / agent_soul：新值（与 field 成对）")},
               {"agent_id",
                prop(
                    "string",
                    "agent_soul / reset_soul：改哪个 Agent 的人格（省略=当前 Agent）；agent_create/update/delete：自定义 Agent id")},
               {"name", prop("string", "agent_create/update：显示名称")},
               {"description", prop("string", "agent_create/update：一句话描述")},
               {"system_prompt", prop("string", "agent_create/update：人设/系统提示（编辑时省略=保留原值）")},
               {"api_id", prop("string", "agent_create/update：绑定 API 档案 id（省略=不绑定）")},
           },
           required({"action"}));
     }},
    // self_evolution
    {"self_evolution",
     "自进化候选：status=状态；list=候选列表；journal=变更日志；prune_suggestions=修剪建议（只读）；proposals=代码提案（只读）；proposal_show=查看提案补丁（只读）；propose=提议多组件候选（edits/hypothesis）；propose_code=登记代码提案（title/patch/hypothesis；只落盘）；proposal_worktree=创建候选工作树并应用补丁（只跑 git，不编译/不执行）；proposal_worktree_remove=移除候选工作树；record_ci=记录外部 CI 证据（command/exit_code/log/note；不执行）；record_merge=记录人工合并 commit（需先有通过的 CI）；review_proposal=记录提案人工结论（id/verdict/note）；promote=转正候选（id）；reject=拒绝候选（id）；rollback=回滚已转正候选（id）；l2=真 LLM 多样本 A/B（id，需 token 预算）。写动作需授权+确认",
     [] {
       return object_schema(
           {
               {"action",
                enum_prop({"status", "list", "journal", "prune_suggestions", "proposals", "proposal_show", "propose",
                           "propose_code", "proposal_worktree", "proposal_worktree_remove", "record_ci", "record_merge",
                           "review_proposal", "promote", "reject", "rollback", "l2"})},
               {"id",
                prop(
                    "string",
                    "候选/提案 id（promote/reject/rollback/proposal_show/review_proposal/proposal_worktree/record_ci/record_merge 必填）")},
               {"limit", prop("integer", "list/journal/prune_suggestions/proposals 返回条数（默认 20，最多 100）")},
               {"edits",
                array_of(
                    object_schema(
                        {
                            {"component", enum_prop({"config", "soul", "prompt", "skill_desc", "tool_desc"},
                                                    "编辑组件（省略=config）")},
                            {"target", prop("string", "soul/prompt 的目标 Agent id；skill/tool 的目标 id/name")},
                            {"field",
                             prop("string",
                                  "config 路径 / soul 字段 / prompt 固定 system_prompt / skill/tool 固定 description")},
                            {"value", prop("string", "编辑后的值（JSON 字面量，如 0.3 / true / \"high\"）")},
                        },
                        required({"field", "value"})),
                    "propose：1 个描述或 2–4 个安全组件原子编辑（退火预算；config 用白名单叶子路径，soul/prompt 需 target=Agent id，skill_desc/tool_desc 需 target 且只改 description）")},
               {"hypothesis", prop("string", "propose/propose_code：这次改动的假设（写入候选/提案审计）")},
               {"title", prop("string", "propose_code：提案标题")},
               {"patch", prop("string", "propose_code：unified diff 文本（只落盘，不应用不执行）")},
               {"command", prop("string", "record_ci：你实际运行的 CI 命令")},
               {"exit_code", prop("integer", "record_ci：命令退出码（0=通过）")},
               {"log", prop("string", "record_ci：日志尾部（最多保留 16 KiB）")},
               {"commit", prop("string", "record_merge：合并后的 7–40 位 commit SHA")},
               {"verdict", enum_prop({"accepted", "rejected", "abandoned"}, "review_proposal：人工结论")},
               {"note", prop("string", "review_proposal/record_ci/record_merge：备注")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> self_config_tool_texts() { return kSelfConfigToolsTexts; }

}  // namespace zelt::tools::catalog
