## 设置表单：表单分组、远程频道与专用编辑区的标题，以及各设置项的帮助文本
## （标签 | 摘要 | 详情 | 获取方式；不含“|”的文本整段即为标签）。


## 表单分组

help-group-model_basic = 模型（简易字段）
help-group-network = 远程访问与网络
help-group-auth = 管理鉴权
help-group-browser = 浏览器自动化
help-group-channels = 消息频道
help-group-automation_hook = 外部自动化 Hook API
help-group-secret_guard = 密钥本地化（Secret Guard）
help-group-channels_extra = 更多频道（Discord/Slack/飞书/钉钉/WhatsApp/Matrix/IRC）
help-group-search = 联网搜索
help-group-memory = 记忆
help-group-task = 任务策略
help-group-permissions = 操作权限
help-group-self_evolution = 自进化（候选/评测门）
help-group-email = 电子邮件
help-group-gateway = OpenAI 网关
help-group-report = 故障报告

## 远程频道

help-channel-group-telegram = Telegram
help-channel-group-wechat = 企业微信
help-channel-group-personal_wechat = 个人微信（iLink）
help-channel-group-dingtalk = 钉钉
help-channel-group-whatsapp = WhatsApp
help-channel-group-matrix = Matrix
help-channel-group-irc = IRC
help-channel-group-discord = Discord
help-channel-group-slack = Slack
help-channel-group-lark = 飞书

## 专用编辑区

help-section-api_profiles = Provider 档案
help-section-mcp = MCP 服务器
help-section-workflows = 工作流
help-section-custom_agents = 自定义 Agent
help-section-tool_overrides = 单工具权限覆盖
help-section-external_write_guard = 项目外写入闸
help-section-media_apis = 媒体 API
help-section-memory_advanced = 记忆高级参数
help-section-agent_init = Agent 初始化/Soul
help-section-pricing = 计价
help-section-token_limits = 用量限额
help-section-task_advanced = 任务/委派/工作流

## 设置项

help-enabled = 启用 AI
help-streaming-enabled = 流式输出
help-model-name = 模型名
help-api-base-url = API Base URL
help-api-key = API Key
help-remote-enabled = 启用远程访问
help-http-enabled = HTTP API
help-remote-port = 监听端口
help-listen-network = 监听网段（默认 127.0.0.1；非 loopback 需管理员密码）
help-allowed-ips = IP 白名单（逗号分隔）
help-blocked-ips = IP 黑名单
help-https-enabled = HTTPS
help-tls-cert-path = TLS 证书路径
help-tls-key-path = TLS 私钥路径
help-api-token = HTTP API Token
help-admin-password = Web 管理员密码
help-browser_enabled = 启用 browser 工具
help-browser_helper_script = helper 脚本路径
help-browser_headless = 无头模式
help-browser_timeout_secs = 超时（秒）
help-browser_fallback_fetch = Playwright 不可用时 fetch 降级
help-browser_container_image = browser 容器镜像（空=宿主）
help-telegram_enabled = 启用 Telegram
help-telegram_bot_token = Telegram Bot Token
help-telegram_default_agent = Telegram 默认 Agent（空=回退内置）
help-telegram_dm_pairing = 私聊需配对批准
help-wechat_enabled = 启用企业微信
help-wechat_corp_id = 企微 Corp ID
help-wechat_agent_secret = 企微 Agent Secret
help-wechat_agent_id = 企微 Agent ID
help-wechat_callback_token = 企微回调 Token
help-wechat_encoding_aes_key = 企微 EncodingAESKey
help-personal_wechat_enabled = 启用个人微信（iLink）
help-personal_wechat_bot_token = 个人微信 Bot Token
help-team_remote_admin_enabled = 远程 /team 写命令
help-team_remote_admin_sources = 远程 /team 写来源白名单
help-automation_hook_enabled = 启用 Hook API（POST /api/hook/run）
help-automation_hook_token = Hook 专用 Token（可选）
help-automation_hook_default_allow_all_tools = Hook 默认允许全部工具（默认关闭；开启后无人值守）
help-secret_guard_enabled = 密钥本地化拦截（密钥/密码出站前本地拦截，默认开）
help-secret_guard_register_on_detect = 检测到新秘密自动存入本地金库
help-secret_guard_stale_detected_days = 自动检测条目多少天没再用就归档（0 = 不归档；只归档不删除，可查回）
help-discord_enabled = 启用 Discord
help-discord_bot_token = Discord Bot Token
help-discord_channel_ids = Discord 频道 ID（逗号分隔）
help-slack_enabled = 启用 Slack
help-slack_bot_token = Slack Bot Token
help-slack_signing_secret = Slack Signing Secret
help-lark_enabled = 启用飞书
help-lark_app_id = 飞书 App ID
help-lark_app_secret = 飞书 App Secret
help-dingtalk_enabled = 启用钉钉
help-dingtalk_webhook_token = 钉钉 Webhook Token
help-dingtalk_secret = 钉钉加签 Secret
help-whatsapp_enabled = 启用 WhatsApp
help-whatsapp_phone_number_id = WhatsApp 号码 ID
help-whatsapp_api_token = WhatsApp API Token
help-matrix_enabled = 启用 Matrix
help-matrix_homeserver = Matrix 服务器
help-matrix_user_id = Matrix 用户 ID
help-matrix_access_token = Matrix Access Token
help-irc_enabled = 启用 IRC
help-irc_server = IRC 服务器
help-irc_port = IRC 端口
help-irc_nick = IRC 昵称
help-irc_channel = IRC 频道
help-web_search_enabled = 启用联网搜索
help-web_search_max_results = 每次最多结果数
help-fetch_cache_ttl_secs = fetch_url 缓存 TTL（秒，0=禁用）
help-memory_enabled = 启用记忆层
help-memory_search_top_k = 检索 Top-K
help-memory_retrieval_budget_chars = 检索注入字符预算
help-memory_runtime_ctx_budget_chars = 动态上下文注入总预算（字符）
help-memory_knowledge_max_entries = 全局知识库条数上限（超限移入归档，不删除）
help-custom-memory_index_max_files = 单次项目索引最多文件数
help-custom-memory_index_max_file_bytes = 单个索引文件最大字节数
help-custom-memory_embedding_backend = 向量后端（hash / fastembed，服务端可选）
help-dreaming_enabled = 启用梦境扫掠（后台记忆巩固）
help-dreaming_frequency = 梦境扫掠频率（Cron）
help-task_max_tool_rounds = 每轮最大工具回合（你设的值直接生效；long_running 预设只在你没改过默认值 8 时抬到 24；团队/Program 主循环默认至少 24 轮，委派子 Agent 至少 32 轮）
help-task_max_tool_calls_per_turn = 每回合最大工具调用（团队/Program 主循环默认至少 48 次，委派子 Agent 至少 64 次）
help-task_tool_soft_timeout_secs = 工具软超时（秒）· 到点提示可中止
help-task_tool_hard_timeout_secs = 工具硬超时（秒）· 到点放弃等待
help-task_auto_trust_read_tools = 自动信任只读工具
help-task_auto_trust_developer_write = 自动信任开发者写操作
help-task_force_plan_on_complex = 复杂任务强制 Plan
help-task_verification_reflexion = 验证 Reflexion
help-task_parallel_delegation = 并行委派
help-task_remote_attach_mode = 远程附件模式
help-plan_first_enabled = 默认先出计划（Plan First）
help-task_token_calibration = token 估算校准采样（落 token_calibration.jsonl，用于校准估算系数）
help-task_reflexion_max_retries = Reflexion 步骤重试上限
help-task_reflexion_backoff_base_ms = Reflexion 退避基数（毫秒）
help-task_reflexion_max_consecutive_failures = Reflexion 连续失败中止阈值
help-task_scheduled_max_parallel = 定时任务最大并发（1-8）
help-task_scheduled_interactive_reserved_slots = 交互活跃时为后台保留的槽位（0-3）
help-task_provider_max_concurrent = 后台 provider 并发上限（1-16）
help-task_scheduler_aging_secs = 低优先级任务 aging 窗口（秒，0=关闭）
help-task_local_provider_max_concurrent = 本地模型后台 provider 并发（0=自动）
help-custom-correction_enabled = 连续消息更正识别（未执行的排队消息可被紧随的更正合并）
help-custom-correction_merge_gap_ms = 更正合并窗口（毫秒，0=关闭）
help-custom-correction_gray_llm = 更正灰区 LLM 二审（默认关；仅规则灰区调用，有 token/延迟成本）
help-perm_file_read = 文件 · 读
help-perm_file_write = 文件 · 写
help-perm_project_read = 项目 · 读
help-perm_project_write = 项目 · 写
help-perm_system_shell = 系统 · Shell
help-perm_system_sudo = 系统 · Sudo
help-perm_system_sudo_password = Sudo 密码（ASKPASS，本地加密）
help-perm_app_control = 应用 · 界面/标签/打印/控制台
help-perm_network_web_search = 网络 · 联网搜索（每次仍须确认）
help-sec_allow_curl_wget = 安全 · 允许 Shell 使用 wget/curl
help-sec_allow_pipe_to_shell = 安全 · 允许管道到 sh/bash
help-sec_allow_base64_exec = 安全 · 允许 base64 管道执行
help-sec_block_destructive = 安全 · 阻止破坏性系统命令
help-self_config_authorized = 允许 AI 修改自身配置
help-self_evolution_enabled = 启用自进化候选机制（AI 改人格/配置先落候选）
help-self_evolution_auto_promote_config = 调参类候选通过 L0 后自动转正
help-self_evolution_auto_promote_soul = 人格候选通过 L0 后自动转正（默认关；L1 不能评价人格质量）
help-self_evolution_gate_level = 评测门级别（l0 / l1 / l2；S2a 仅 l0）
help-self_evolution_gate_timeout_secs = 评测门超时（秒）
help-self_evolution_keep_snapshots = 保留快照数
help-self_evolution_l2_samples = L2 真 LLM A/B 样本数
help-self_evolution_l2_score_epsilon_bps = L2 允许低于基线的分差（basis points，2=0.02）
help-self_evolution_l2_token_budget = L2 token 预算（0=禁止运行）
help-self_evolution_require_l2_for_soul = 人格候选必须先有通过的 L2 报告
help-smtp_from = 发件人地址
help-smtp_host = SMTP 服务器
help-smtp_port = SMTP 端口（0=自动）
help-smtp_user = SMTP 用户名
help-smtp_pass = SMTP 密码
help-smtp_verify_cert = 验证 SMTP TLS 证书
help-imap_host = IMAP 服务器
help-imap_port = IMAP 端口（0=自动）
help-imap_user = IMAP 用户名
help-imap_pass = IMAP 密码
help-imap_verify_cert = 验证 IMAP TLS 证书
help-gateway_enabled = 启用 OpenAI 网关
help-gateway_rate_limit_per_min = 限流（次/分钟，0=不限）
help-gateway_models_cache_ttl_secs = models 缓存（秒）
help-gateway_max_messages = 最大 messages
help-gateway_max_content_chars = 最大字符估计
help-gateway_max_body_bytes = 请求体上限（字节）
help-gateway_stream_usage = 流式结束返回 usage
help-report_enabled = 启用故障报告（自动留存/一键报告）
help-report_channel = 通道（auto/email/endpoint/local）
help-report_recipient = 报告收件人（默认 reports@zelt-agent.invalid）
help-report_endpoint = 报告接收端点（留空则落本地文件）
help-report_include_logs = 附带最近日志
help-report_log_lines = 日志尾部行数
help-report_attach_log_file = 把日志尾部作为附件
help-report_include_config = 附带脱敏配置摘要
help-report_auto_submit_panic = 崩溃后自动发送（默认关闭）
help-report_ai_can_report = 允许 AI 发起报告（仍需确认）
help-report_max_attachment_bytes = 附件总大小上限（字节）
