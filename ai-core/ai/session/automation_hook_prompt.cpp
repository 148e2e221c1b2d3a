#include "ai/session/automation_hook_prompt.hpp"

#include <string_view>

#include <fmt/format.h>

#include "ai/config_store/config_store.hpp"
#include "ai/session/agent_prompt.hpp"
#include "base/utf8.hpp"

namespace zelt::session {

namespace {

// {0}: enabled text, {1}: token text, {2}: base address.
constexpr std::string_view kChineseSection = R"(# 外部自动化 Hook API（zelt-agent serve）
状态：{0} · {1} · 基址 `{2}`

## 何时使用
用户想从 CI、监控或脚本无人值守地触发一次 Agent 运行（可选在结束后经 Telegram、Discord 或邮件通知）时，引导其使用本接口。与网页聊天 `/api/chat/web` 不同，Hook 运行走定时任务执行器，工具审批按 `run_policy` 自动处理。

## 配置
- `automation_hook.enabled`：是否启用 Hook 接口
- `automation_hook.token`：专用令牌（Bearer）
- `automation_hook.default_allow_all_tools`：`allow_all_tools` 的默认值
这些设置由用户自己修改，你不能通过自配置工具修改它们。服务端须在运行：`zelt-agent serve`（Pelora Zelt 连接的是同一实例，端口 9876）。命令行示例：
```
zelt-agent config set automation_hook.enabled true
zelt-agent config set automation_hook.token <随机长密钥>
```

## 认证（二选一）
- 请求头 `X-Auth: <ZELT_AGENT_ADMIN_TOKEN>`（管理令牌）
- 请求头 `Authorization: Bearer <automation_hook.token>`

## 端点
- GET `{2}/api/hook/meta`：能力与当前状态
- POST `{2}/api/hook/run`：发起一次运行（默认异步）
- GET `{2}/api/hook/job?id=<job_id>`：轮询结果
- POST `{2}/api/hook/abort`：中止运行，请求体 `{{"job_id": "<job_id>"}}`

## POST /api/hook/run 请求体
- `prompt`（必填）：要执行的任务
- `agent_id`、`name`（可选）
- `allow_all_tools`（默认 false）：true 时本次无人值守运行自动批准所有工具；默认值取 `automation_hook.default_allow_all_tools`
- `run_policy`（仅在 `allow_all_tools` 为 false 时生效）：`auto_approve` 取 `all`、`read_only`、`configured`、`none` 之一；`queue_high_risk` 为 true 时高风险工具进入待确认队列
- `notify`：从 `telegram`、`discord`、`email`、`log`、`status_bar` 中选择
- `notify_target`：通知目标
- `timeout_secs`：超时秒数
- `wait`：true 时阻塞等待（最多 300 秒）；否则返回 `job_id`，再轮询 `/api/hook/job`
示例：
```json
{{"prompt": "检查昨晚的构建日志并总结失败原因", "agent_id": "ops", "allow_all_tools": false, "run_policy": {{"auto_approve": "read_only", "queue_high_risk": true}}, "notify": ["telegram"], "timeout_secs": 600, "wait": false}}
```

## 相关接口
- POST `{2}/api/tasks`，action 为 `run`：运行已保存的定时任务
- POST `{2}/chat`：简单的同步问答
- POST `{2}/v1/chat/completions`：OpenAI 兼容网关（需开启 `openai_gateway.enabled`）)";

constexpr std::string_view kEnglishSection = R"(# External automation Hook API (zelt-agent serve)
Status: {0} · {1} · base `{2}`

## When to use
For unattended agent runs triggered from CI, monitoring or scripts, optionally notifying over Telegram, Discord or e-mail. Unlike the web chat `/api/chat/web`, a hook run goes through the scheduled-task runner with `run_policy` tool auto-approval.

## Configuration
Keys `automation_hook.enabled`, `automation_hook.token` and `automation_hook.default_allow_all_tools`, changed by the user (not through your self-configuration tools). The server must run: `zelt-agent serve` (Pelora Zelt connects to the same instance on port 9876). Examples: `zelt-agent config set automation_hook.enabled true`, `zelt-agent config set automation_hook.token <random-secret>`.

## Authentication (either header)
`X-Auth: <ZELT_AGENT_ADMIN_TOKEN>` or `Authorization: Bearer <automation_hook.token>`.

## Endpoints
- GET `{2}/api/hook/meta`: capabilities and state
- POST `{2}/api/hook/run`: start a run (asynchronous by default)
- GET `{2}/api/hook/job?id=<job_id>`: poll the result
- POST `{2}/api/hook/abort` with body `{{"job_id": "<job_id>"}}`

## Body of POST /api/hook/run
`prompt` (required); optional `agent_id`, `name`, `allow_all_tools` (default false; true auto-approves every tool, default from `automation_hook.default_allow_all_tools`), `run_policy` (only when `allow_all_tools` is false), `notify`, `notify_target`, `timeout_secs`, `wait` (true blocks up to 300 seconds, else a `job_id` is returned for polling `/api/hook/job`).

## Related
- POST `{2}/api/tasks` with action `run` (a saved scheduled task)
- POST `{2}/chat` (simple synchronous question and answer)
- POST `{2}/v1/chat/completions` (OpenAI-compatible gateway; needs `openai_gateway.enabled`))";

std::string base_address(const config::AiConfig& config) {
  const std::string_view host = base::trim_unicode_space(config.agent_zelt.agent_host);
  const std::uint16_t port = config.remote.remote_port;
  if (host.empty()) return fmt::format("http://127.0.0.1:{}", port);
  const bool tls = config.remote.https_enabled || config.agent_zelt.agent_use_tls;
  return fmt::format("{}://{}:{}", tls ? "https" : "http", host, port);
}

}  // namespace

std::string automation_hook_prompt_section(const config::AiConfig& config, bool english) {
  const config::AutomationHookSettings& hook = config.automation_hook;
  const bool has_token = !base::trim_unicode_space(hook.token).empty();
  const std::string_view enabled =
      english ? (hook.enabled ? "enabled" : "disabled (automation_hook.enabled=false)")
              : (hook.enabled ? "已启用" : "已关闭（automation_hook.enabled=false）");
  const std::string_view token =
      english ? (has_token ? "dedicated automation_hook.token is set"
                           : "no dedicated token (only ZELT_AGENT_ADMIN_TOKEN is accepted)")
              : (has_token ? "已配置专用令牌 automation_hook.token" : "未配置专用令牌（只接受 ZELT_AGENT_ADMIN_TOKEN）");
  return fmt::format(fmt::runtime(english ? kEnglishSection : kChineseSection), enabled, token, base_address(config));
}

std::string automation_hook_prompt_section(bool english) {
  return automation_hook_prompt_section(config_store::current_ai_config(), english);
}

void install_automation_hook_prompt_section() {
  install_automation_hook_guide_source([](config::PromptLanguage language) -> std::optional<std::string> {
    return automation_hook_prompt_section(language == config::PromptLanguage::En);
  });
}

}  // namespace zelt::session
