// The flat settings list that the settings forms of the web console and the panel edit: 160 keys,
// each holding one JSON value, in the canonical order of the settings (group by group, as the forms
// show them). One row per key gives its type, where it lives in the configuration's JSON form and
// its display label; the groups are runs of consecutive rows. Everything here is a compile-time
// constant; the lookups are pure and may run on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zelt::config_schema {

// The value type of a flat key, which decides the JSON values a patch may post for it.
enum class SettingType { Bool, String, U16, U32, U64, Usize, I64 };

// The type word of `type`: "bool", "String", "u16", "u32", "u64", "usize" or "i64".
std::string_view type_word(SettingType type);

// Two labels end in a word chosen elsewhere: the word of the local embedding-model backend and
// the default recipient of fault reports. Their label text holds "{}" where it goes.
enum class LabelFill { None, EmbeddingModelWord, ReportRecipient };

struct FlatSetting {
  std::string_view key;
  SettingType type;
  // The dotted path into the configuration's JSON form, or empty when the key is a top-level
  // member of the same name (or, for `model_name`, `api_base_url` and `api_key`, lives in the
  // active API profile).
  std::string_view binding;
  // The display label, in Simplified Chinese.
  std::string_view label;
  LabelFill label_fill = LabelFill::None;
};

// Every flat key once, in canonical order.
inline constexpr std::array<FlatSetting, 160> kAdminConfigKeys = {{
    // model_basic
    {"enabled", SettingType::Bool, "", "启用 AI"},
    {"streaming_enabled", SettingType::Bool, "", "流式输出"},
    {"model_name", SettingType::String, "", "模型名"},
    {"api_base_url", SettingType::String, "", "API Base URL"},
    {"api_key", SettingType::String, "", "API Key"},
    // network
    {"remote_enabled", SettingType::Bool, "", "启用远程访问"},
    {"http_enabled", SettingType::Bool, "", "HTTP API"},
    {"remote_port", SettingType::U16, "", "监听端口"},
    {"listen_network", SettingType::String, "", "监听网段（默认 127.0.0.1；非 loopback 需管理员密码）"},
    {"allowed_ips", SettingType::String, "", "IP 白名单（逗号分隔）"},
    {"blocked_ips", SettingType::String, "", "IP 黑名单"},
    {"https_enabled", SettingType::Bool, "", "HTTPS"},
    {"tls_cert_path", SettingType::String, "", "TLS 证书路径"},
    {"tls_key_path", SettingType::String, "", "TLS 私钥路径"},
    {"remote_web_reply_title", SettingType::Bool, "", "Web 回复标注对话标题"},
    // auth
    {"api_token", SettingType::String, "", "HTTP API Token"},
    {"admin_password", SettingType::String, "", "Web 管理员密码"},
    // browser
    {"browser_enabled", SettingType::Bool, "browser.enabled", "启用 browser 工具"},
    {"browser_helper_script", SettingType::String, "browser.helper_script", "helper 脚本路径"},
    {"browser_headless", SettingType::Bool, "browser.headless", "无头模式"},
    {"browser_timeout_secs", SettingType::U32, "browser.timeout_secs", "超时（秒）"},
    {"browser_fallback_fetch", SettingType::Bool, "browser.fallback_fetch", "Playwright 不可用时 fetch 降级"},
    {"browser_container_image", SettingType::String, "browser.container_image", "browser 容器镜像（空=宿主）"},
    // channels
    {"telegram_enabled", SettingType::Bool, "", "启用 Telegram"},
    {"telegram_bot_token", SettingType::String, "", "Telegram Bot Token"},
    {"telegram_default_agent", SettingType::String, "", "Telegram 默认 Agent（空=回退内置）"},
    {"telegram_dm_pairing", SettingType::Bool, "", "私聊需配对批准"},
    {"wechat_enabled", SettingType::Bool, "", "启用企业微信"},
    {"wechat_corp_id", SettingType::String, "", "企微 Corp ID"},
    {"wechat_agent_secret", SettingType::String, "", "企微 Agent Secret"},
    {"wechat_agent_id", SettingType::I64, "", "企微 Agent ID"},
    {"wechat_callback_token", SettingType::String, "", "企微回调 Token"},
    {"wechat_encoding_aes_key", SettingType::String, "", "企微 EncodingAESKey"},
    {"personal_wechat_enabled", SettingType::Bool, "", "启用个人微信（iLink）"},
    {"personal_wechat_bot_token", SettingType::String, "", "个人微信 Bot Token"},
    {"team_remote_admin_enabled", SettingType::Bool, "team.remote_admin_enabled", "远程 /team 写命令"},
    {"team_remote_admin_sources", SettingType::String, "team.remote_admin_sources", "远程 /team 写来源白名单"},
    // automation_hook
    {"automation_hook_enabled", SettingType::Bool, "automation_hook.enabled", "启用 Hook API（POST /api/hook/run）"},
    {"automation_hook_token", SettingType::String, "automation_hook.token", "Hook 专用 Token（可选）"},
    {"automation_hook_default_allow_all_tools", SettingType::Bool, "automation_hook.default_allow_all_tools", "Hook 默认允许全部工具（默认关闭；开启后无人值守）"},
    // secret_guard
    {"secret_guard_enabled", SettingType::Bool, "secret_guard.enabled", "密钥本地化拦截（密钥/密码出站前本地拦截，默认开）"},
    {"secret_guard_register_on_detect", SettingType::Bool, "secret_guard.register_on_detect", "检测到新秘密自动存入本地金库"},
    {"secret_guard_stale_detected_days", SettingType::U64, "secret_guard.stale_detected_days", "自动检测条目多少天没再用就归档（0 = 不归档；只归档不删除，可查回）"},
    // channels_extra
    {"discord_enabled", SettingType::Bool, "", "启用 Discord"},
    {"discord_bot_token", SettingType::String, "", "Discord Bot Token"},
    {"discord_channel_ids", SettingType::String, "", "Discord 频道 ID（逗号分隔）"},
    {"discord_public_key", SettingType::String, "", "Discord 应用公钥（Ed25519）"},
    {"slack_enabled", SettingType::Bool, "", "启用 Slack"},
    {"slack_bot_token", SettingType::String, "", "Slack Bot Token"},
    {"slack_signing_secret", SettingType::String, "", "Slack Signing Secret"},
    {"lark_enabled", SettingType::Bool, "", "启用飞书"},
    {"lark_app_id", SettingType::String, "", "飞书 App ID"},
    {"lark_app_secret", SettingType::String, "", "飞书 App Secret"},
    {"lark_verification_token", SettingType::String, "", "飞书事件 Verification Token"},
    {"dingtalk_enabled", SettingType::Bool, "", "启用钉钉"},
    {"dingtalk_webhook_token", SettingType::String, "", "钉钉 Webhook Token"},
    {"dingtalk_secret", SettingType::String, "", "钉钉加签 Secret"},
    {"whatsapp_enabled", SettingType::Bool, "", "启用 WhatsApp"},
    {"whatsapp_phone_number_id", SettingType::String, "", "WhatsApp 号码 ID"},
    {"whatsapp_api_token", SettingType::String, "", "WhatsApp API Token"},
    {"whatsapp_app_secret", SettingType::String, "", "WhatsApp App Secret"},
    {"whatsapp_verify_token", SettingType::String, "", "WhatsApp Verify Token"},
    {"matrix_enabled", SettingType::Bool, "", "启用 Matrix"},
    {"matrix_homeserver", SettingType::String, "", "Matrix 服务器"},
    {"matrix_user_id", SettingType::String, "", "Matrix 用户 ID"},
    {"matrix_access_token", SettingType::String, "", "Matrix Access Token"},
    {"irc_enabled", SettingType::Bool, "", "启用 IRC"},
    {"irc_server", SettingType::String, "", "IRC 服务器"},
    {"irc_port", SettingType::U16, "", "IRC 端口"},
    {"irc_nick", SettingType::String, "", "IRC 昵称"},
    {"irc_channel", SettingType::String, "", "IRC 频道"},
    // search
    {"web_search_enabled", SettingType::Bool, "web_search.enabled", "启用联网搜索"},
    {"web_search_max_results", SettingType::U32, "web_search.max_results", "每次最多结果数"},
    {"fetch_cache_ttl_secs", SettingType::U64, "web_search.fetch_cache_ttl_secs", "fetch_url 缓存 TTL（秒，0=禁用）"},
    // memory
    {"memory_enabled", SettingType::Bool, "memory.enabled", "启用记忆层"},
    {"memory_search_top_k", SettingType::U32, "memory.search_top_k", "检索 Top-K"},
    {"memory_retrieval_budget_chars", SettingType::U32, "memory.retrieval_budget_chars", "检索注入字符预算"},
    {"memory_runtime_ctx_budget_chars", SettingType::U32, "memory.runtime_ctx_budget_chars", "动态上下文注入总预算（字符）"},
    {"memory_knowledge_max_entries", SettingType::U32, "memory.knowledge_max_entries", "全局知识库条数上限（超限移入归档，不删除）"},
    {"memory_index_max_files", SettingType::U32, "memory.index_max_files", "单次项目索引最多文件数"},
    {"memory_index_max_file_bytes", SettingType::U64, "memory.index_max_file_bytes", "单个索引文件最大字节数"},
    {"memory_embedding_backend", SettingType::String, "memory.embedding_backend", "向量后端（hash / {}，服务端可选）", LabelFill::EmbeddingModelWord},
    {"dreaming_enabled", SettingType::Bool, "memory.dreaming.enabled", "启用梦境扫掠（后台记忆巩固）"},
    {"dreaming_frequency", SettingType::String, "memory.dreaming.frequency", "梦境扫掠频率（Cron）"},
    // task
    {"task_max_tool_rounds", SettingType::U32, "task.max_tool_rounds", "每轮最大工具回合（你设的值直接生效；long_running 预设只在你没改过默认值 8 时抬到 24；团队/Program 主循环默认至少 24 轮，委派子 Agent 至少 32 轮）"},
    {"task_max_tool_calls_per_turn", SettingType::U32, "task.max_tool_calls_per_turn", "每回合最大工具调用（团队/Program 主循环默认至少 48 次，委派子 Agent 至少 64 次）"},
    {"task_tool_soft_timeout_secs", SettingType::U64, "task.tool_soft_timeout_secs", "工具软超时（秒）· 到点提示可中止"},
    {"task_tool_hard_timeout_secs", SettingType::U64, "task.tool_hard_timeout_secs", "工具硬超时（秒）· 到点放弃等待"},
    {"task_auto_trust_read_tools", SettingType::Bool, "task.auto_trust_read_tools", "自动信任只读工具"},
    {"task_auto_trust_developer_write", SettingType::Bool, "task.auto_trust_developer_write", "自动信任开发者写操作"},
    {"task_force_plan_on_complex", SettingType::Bool, "task.force_plan_on_complex", "复杂任务强制 Plan"},
    {"task_verification_reflexion", SettingType::Bool, "task.verification_reflexion", "验证 Reflexion"},
    {"task_parallel_delegation", SettingType::Bool, "task.parallel_delegation", "并行委派"},
    {"task_remote_attach_mode", SettingType::String, "task.remote_attach_mode", "远程附件模式"},
    {"plan_first_enabled", SettingType::Bool, "", "默认先出计划（Plan First）"},
    {"task_token_calibration", SettingType::Bool, "task.token_calibration", "token 估算校准采样（落 token_calibration.jsonl，用于校准估算系数）"},
    {"task_reflexion_max_retries", SettingType::U32, "task.reflexion_max_retries", "Reflexion 步骤重试上限"},
    {"task_reflexion_backoff_base_ms", SettingType::U32, "task.reflexion_backoff_base_ms", "Reflexion 退避基数（毫秒）"},
    {"task_reflexion_max_consecutive_failures", SettingType::U32, "task.reflexion_max_consecutive_failures", "Reflexion 连续失败中止阈值"},
    {"task_scheduled_max_parallel", SettingType::Usize, "task.scheduled_max_parallel", "定时任务最大并发（1-8）"},
    {"task_scheduled_interactive_reserved_slots", SettingType::Usize, "task.scheduled_interactive_reserved_slots", "交互活跃时为后台保留的槽位（0-3）"},
    {"task_provider_max_concurrent", SettingType::Usize, "task.provider_max_concurrent", "后台 provider 并发上限（1-16）"},
    {"task_scheduler_aging_secs", SettingType::U64, "task.scheduler_aging_secs", "低优先级任务 aging 窗口（秒，0=关闭）"},
    {"task_local_provider_max_concurrent", SettingType::Usize, "task.local_provider_max_concurrent", "本地模型后台 provider 并发（0=自动）"},
    {"correction_enabled", SettingType::Bool, "correction.enabled", "连续消息更正识别（未执行的排队消息可被紧随的更正合并）"},
    {"correction_merge_gap_ms", SettingType::U64, "correction.merge_gap_ms", "更正合并窗口（毫秒，0=关闭）"},
    {"correction_gray_llm", SettingType::Bool, "correction.gray_llm", "更正灰区 LLM 二审（默认关；仅规则灰区调用，有 token/延迟成本）"},
    // permissions
    {"perm_file_read", SettingType::Bool, "permissions.file.read", "文件 · 读"},
    {"perm_file_write", SettingType::Bool, "permissions.file.write", "文件 · 写"},
    {"perm_project_read", SettingType::Bool, "permissions.project.read", "项目 · 读"},
    {"perm_project_write", SettingType::Bool, "permissions.project.write", "项目 · 写"},
    {"perm_system_shell", SettingType::Bool, "permissions.system.shell", "系统 · Shell"},
    {"perm_system_sudo", SettingType::Bool, "permissions.system.sudo", "系统 · Sudo"},
    {"perm_system_sudo_password", SettingType::String, "permissions.system.sudo_password", "Sudo 密码（ASKPASS，本地加密）"},
    {"perm_app_control", SettingType::Bool, "permissions.app.control", "应用 · 界面/标签/打印/控制台"},
    {"perm_network_web_search", SettingType::Bool, "permissions.network.web_search", "网络 · 联网搜索（每次仍须确认）"},
    {"sec_allow_curl_wget", SettingType::Bool, "permissions.security.allow_curl_wget", "安全 · 允许 Shell 使用 wget/curl"},
    {"sec_allow_pipe_to_shell", SettingType::Bool, "permissions.security.allow_pipe_to_shell", "安全 · 允许管道到 sh/bash"},
    {"sec_allow_base64_exec", SettingType::Bool, "permissions.security.allow_base64_exec", "安全 · 允许 base64 管道执行"},
    {"sec_block_destructive", SettingType::Bool, "permissions.security.block_destructive", "安全 · 阻止破坏性系统命令"},
    {"self_config_authorized", SettingType::Bool, "", "允许 AI 修改自身配置"},
    // self_evolution
    {"self_evolution_enabled", SettingType::Bool, "self_evolution.enabled", "启用自进化候选机制（AI 改人格/配置先落候选）"},
    {"self_evolution_auto_promote_config", SettingType::Bool, "self_evolution.auto_promote_config", "调参类候选通过 L0 后自动转正"},
    {"self_evolution_auto_promote_soul", SettingType::Bool, "self_evolution.auto_promote_soul", "人格候选通过 L0 后自动转正（默认关；L1 不能评价人格质量）"},
    {"self_evolution_gate_level", SettingType::String, "self_evolution.gate.level", "评测门级别（l0 / l1 / l2；S2a 仅 l0）"},
    {"self_evolution_gate_timeout_secs", SettingType::U64, "self_evolution.gate.timeout_secs", "评测门超时（秒）"},
    {"self_evolution_keep_snapshots", SettingType::U32, "self_evolution.gate.keep_snapshots", "保留快照数"},
    {"self_evolution_l2_samples", SettingType::U32, "self_evolution.gate.l2_samples", "L2 真 LLM A/B 样本数"},
    {"self_evolution_l2_score_epsilon_bps", SettingType::U32, "self_evolution.gate.l2_score_epsilon_bps", "L2 允许低于基线的分差（basis points，2=0.02）"},
    {"self_evolution_l2_token_budget", SettingType::U64, "self_evolution.gate.l2_token_budget", "L2 token 预算（0=禁止运行）"},
    {"self_evolution_require_l2_for_soul", SettingType::Bool, "self_evolution.gate.require_l2_for_soul", "人格候选必须先有通过的 L2 报告"},
    // email
    {"smtp_from", SettingType::String, "", "发件人地址"},
    {"smtp_host", SettingType::String, "", "SMTP 服务器"},
    {"smtp_port", SettingType::U16, "", "SMTP 端口（0=自动）"},
    {"smtp_user", SettingType::String, "", "SMTP 用户名"},
    {"smtp_pass", SettingType::String, "", "SMTP 密码"},
    {"smtp_verify_cert", SettingType::Bool, "", "验证 SMTP TLS 证书"},
    {"imap_host", SettingType::String, "", "IMAP 服务器"},
    {"imap_port", SettingType::U16, "", "IMAP 端口（0=自动）"},
    {"imap_user", SettingType::String, "", "IMAP 用户名"},
    {"imap_pass", SettingType::String, "", "IMAP 密码"},
    {"imap_verify_cert", SettingType::Bool, "", "验证 IMAP TLS 证书"},
    // gateway
    {"gateway_enabled", SettingType::Bool, "openai_gateway.enabled", "启用 OpenAI 网关"},
    {"gateway_rate_limit_per_min", SettingType::U32, "openai_gateway.rate_limit_per_min", "限流（次/分钟，0=不限）"},
    {"gateway_models_cache_ttl_secs", SettingType::U32, "openai_gateway.models_cache_ttl_secs", "models 缓存（秒）"},
    {"gateway_max_messages", SettingType::U32, "openai_gateway.max_messages", "最大 messages"},
    {"gateway_max_content_chars", SettingType::U32, "openai_gateway.max_content_chars", "最大字符估计"},
    {"gateway_max_body_bytes", SettingType::U32, "openai_gateway.max_body_bytes", "请求体上限（字节）"},
    {"gateway_stream_usage", SettingType::Bool, "openai_gateway.stream_usage", "流式结束返回 usage"},
    // report
    {"report_enabled", SettingType::Bool, "report.enabled", "启用故障报告（自动留存/一键报告）"},
    {"report_channel", SettingType::String, "report.channel", "通道（auto/email/endpoint/local）"},
    {"report_recipient", SettingType::String, "report.recipient", "报告收件人（默认 {}）", LabelFill::ReportRecipient},
    {"report_endpoint", SettingType::String, "report.endpoint", "报告接收端点（留空则落本地文件）"},
    {"report_include_logs", SettingType::Bool, "report.include_logs", "附带最近日志"},
    {"report_log_lines", SettingType::U32, "report.log_lines", "日志尾部行数"},
    {"report_attach_log_file", SettingType::Bool, "report.attach_log_file", "把日志尾部作为附件"},
    {"report_include_config", SettingType::Bool, "report.include_config", "附带脱敏配置摘要"},
    {"report_auto_submit_panic", SettingType::Bool, "report.auto_submit_panic", "崩溃后自动发送（默认关闭）"},
    {"report_ai_can_report", SettingType::Bool, "report.ai_can_report", "允许 AI 发起报告（仍需确认）"},
    {"report_max_attachment_bytes", SettingType::U64, "report.max_attachment_bytes", "附件总大小上限（字节）"},
}};

// A form section: its id (also the key of its translated title), its title and the number of
// consecutive rows of kAdminConfigKeys it holds, starting where the previous group ends.
struct SettingGroup {
  std::string_view id;
  std::string_view title;
  std::size_t field_count;
};

inline constexpr std::array<SettingGroup, 16> kSettingGroups = {{
    {"model_basic", "模型（简易字段）", 5},
    {"network", "远程访问与网络", 10},
    {"auth", "管理鉴权", 2},
    {"browser", "浏览器自动化（Schema）", 6},
    {"channels", "消息频道（Schema）", 14},
    {"automation_hook", "外部自动化 Hook API", 3},
    {"secret_guard", "密钥本地化（Secret Guard）", 3},
    {"channels_extra", "更多频道（Discord/Slack/飞书/钉钉/WhatsApp/Matrix/IRC）", 28},
    {"search", "联网搜索（Schema）", 3},
    {"memory", "记忆（Schema）", 10},
    {"task", "任务策略（Schema）", 23},
    {"permissions", "操作权限（Schema）", 14},
    {"self_evolution", "自进化（候选/评测门）", 10},
    {"email", "电子邮件（Schema）", 11},
    {"gateway", "OpenAI 网关（Schema）", 7},
    {"report", "故障报告（Schema）", 11},
}};

// The rows of `group`, which must be an element of kSettingGroups.
std::span<const FlatSetting> group_fields(const SettingGroup& group);

// The row of `key`, compared exactly (case-sensitive), or nullptr.
const FlatSetting* find_flat_setting(std::string_view key);

// The type word of `key`, or nothing when `key` is not one of the 160 flat keys.
std::optional<std::string_view> flat_setting_type(std::string_view key);

// The dotted path of `key` when it is one of the 90 bound keys, else nothing.
std::optional<std::string_view> flat_setting_path(std::string_view key);

}  // namespace zelt::config_schema
