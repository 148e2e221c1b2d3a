// The automation tool: scheduled tasks, triggers, notifications and drafts.
// Generated from the catalogue's text tables: every text is used byte for byte.
#include "ai/tool_catalog/registry/catalog_schema.hpp"

namespace zelt::tools::catalog {
namespace {

const EntryText kAutomationToolTexts[] = {
    // automation
    {"automation",
     "自动化（合并工具）：schedule 创建任务时必须用 allow_tools 预授权完成该任务所需的写/高风险工具（读/检索自动放行；未列出的 Shell/写文件/发信会等待授权）。list=列出定时任务与 Workflow 同步；status=查询单项（task_id/workflow_id）；schedule=创建定时任务（cron/daily_hour/weekly_weekday/interval_minutes/once_at；priority/preemptible/max_runtime_secs/resources/budget/notify/notify_target/notify_policy 可选；webhook/health_check_url/watch 可建事件触发器；timezone 可选 IANA 名或 +08:00 固定偏移，不传=服务器本地时区；创建/修改/删除无需重启，≤15 秒生效）；schedule 传 draft=true 时只创建草稿（不写入 tasks.json、不启用）；manage=启停/暂停/恢复/取消/抢占/删除/丢弃检查点（task_id + sub_action: enable/disable/pause/resume/cancel/preempt/delete/run_now/clear_checkpoint）",
     [] {
       return object_schema(
           {
               {"action", enum_prop({"list", "status", "schedule", "manage"})},
               {"sub_action", enum_prop({"enable", "disable", "pause", "resume", "cancel", "preempt", "delete",
                                         "run_now", "clear_checkpoint"},
                                        "manage：要执行的操作（**manage 时必填**）；旧形状也可直接写在 action 里")},
               {"agent_id", prop("string", "schedule：用哪个 Agent 执行（省略=assistant）")},
               {"inject_upstream", prop("boolean", "schedule：是否把上游任务输出注入本次 prompt（默认 false）")},
               {"name", prop("string", "任务名称")},
               {"prompt", prop("string", "任务提示词（schedule 用）")},
               {"cron", prop("string", "cron 表达式（分 时 日 月 周，5 字段自动规范）")},
               {"daily_hour", prop("integer", "每天执行的小时（0-23）")},
               {"daily_minute", prop("integer", "分钟（0-59，默认 0）")},
               {"weekly_weekday", prop("integer", "每周几（0=周日…6=周六）")},
               {"interval_minutes", prop("integer", "间隔分钟（最小 5）")},
               {"once_at",
                union_prop({"string", "integer"},
                           "一次性执行时间：Unix 秒、RFC3339 或 YYYY-MM-DD HH:MM（本地时区）；执行后自动禁用")},
               {"priority", enum_prop({"high", "normal", "low"}, "后台任务优先级（默认 normal）")},
               {"preemptible", prop("boolean", "是否允许交互回合在安全点抢占（默认 true）")},
               {"max_runtime_secs", prop("integer", "单次运行总时长上限（秒，0=用 timeout_secs）")},
               {"resources", array_of(prop("string"), "资源键（provider:/mcp:/workspace:；P0 持久化，P1 仲裁）")},
               {"budget",
                prop("object", "成本预算（每任务每日）：{max_cost_usd,max_tokens,warn_at_percent,pause_on_exceed}")},
               {"notify", array_of(enum_prop({"status_bar", "log", "telegram", "discord", "email"}),
                                   "schedule：通知渠道（默认 status_bar）")},
               {"notify_target", prop("string", "schedule：通知目标（Telegram chat_id / Discord 频道 ID / 邮箱）")},
               {"notify_policy",
                prop("object", "schedule：通知策略对象 {ack_required,escalate_after_secs,escalate_to,max_attempts}")},
               {"ack_required", prop("boolean", "schedule：送达后是否要求用户确认（默认 false）")},
               {"escalate_after_secs", prop("integer", "schedule：未确认多久升级（秒，0=默认 3600）")},
               {"escalate_to", array_of(prop("string"), "schedule：升级通知渠道（留空=原渠道）")},
               {"notify_max_attempts", prop("integer", "schedule：单条通知最大投递次数（1-20，默认 5）")},
               {"webhook", prop("boolean", "schedule：同时创建 Webhook 触发器（结果返回地址与 secret）")},
               {"health_check_url", prop("string", "schedule：创建 HTTP 健康检查触发器（GET 2xx 为健康）")},
               {"health_check_interval_secs", prop("integer", "schedule：健康检查间隔秒数（5-86400，默认 120）")},
               {"health_check_failure_threshold", prop("integer", "schedule：连续失败多少次触发（1-100，默认 2）")},
               {"health_check_cooldown_secs", prop("integer", "schedule：健康检查触发冷却秒数（0-86400，默认 300）")},
               {"watch",
                prop(
                    "object",
                    "schedule：WatchSpec 对象（probe/criterion/interval_secs/cooldown_secs/on_issue；auto_fix 默认关闭）")},
               {"watch_id", prop("string", "schedule：Watch 触发器 id（省略自动生成）")},
               {"depends_on",
                array_of(prop("string"), "schedule：依赖哪些任务名（数组或逗号分隔字符串；缺省=无依赖）")},
               {"on_success", array_of(prop("string"), "schedule：成功后触发哪些任务（同上）")},
               {"on_failure", array_of(prop("string"), "schedule：失败后触发哪些任务（同上）")},
               {"timezone",
                prop("string", "时区：IANA 名（如 Asia/Shanghai）或固定偏移（+08:00）；不传=服务器本地时区")},
               {"task_id", prop("string", "任务 id（status/manage 用）")},
               {"workflow_id", prop("string")},
               {"allow_tools",
                array_of(
                    prop("string"),
                    "schedule：建任务时预授权工具名（如 [\"run_shell_command\",\"write_file\",\"send_email\"]）。读/检索工具默认自动放行；这里列出的工具执行时不再逐次申请，未列出的写/Shell 高风险工具会等待授权。创建任务前就应把完成该任务所需的工具列全。")},
               {"draft", prop("boolean", "schedule：true=只创建自动化草稿（不写入 tasks.json、不启用）")},
               {"title", prop("string", "schedule：草稿标题（省略=任务名）")},
           },
           required({"action"}));
     }},
};

}  // namespace

std::span<const EntryText> automation_tool_texts() { return kAutomationToolTexts; }

}  // namespace zelt::tools::catalog
