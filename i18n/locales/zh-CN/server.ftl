## 代理服务器的 Web API：拒绝、保险箱路由的错误、临时文件。

server-unauthorized-login = 未授权，请先登录
server-err-missing-id = 缺少 id
server-err-vault-entry-not-found = 未找到保险箱条目
server-err-empty-password = 密码不能为空
server-err-invalid-scope = 无效的范围（all/detected/ids/kind；ids/kind 不能为空）
server-err-missing-backup = 缺少备份内容
server-err-missing-export = 缺少导出文件内容
server-err-vault-empty = 保险箱为空，没有可备份的内容
server-temp-create-failed = 创建临时文件失败：{ $error }
server-temp-write-failed = 写入临时文件失败：{ $error }
server-vault-export-read-failed = 读取导出文件失败：{ $error }

# 记忆 API
server-err-empty-summary = 摘要不能为空
server-err-entry-not-found = 条目不存在
server-err-empty-ids = ids 为空

# IDE 通道对话
server-ws-queued = 已排队
server-ws-queue-full = 队列已满，请等待当前回合结束
server-err-ai-disabled = AI 已禁用
server-err-config-incomplete = AI 配置不完整，请先配置 API
server-err-driver-exited = AI 驱动线程已退出，请重新连接会话
server-err-host-injected = 此会话由注入的宿主驱动，连接无法轮询
server-err-ide-outbound = IDE 出站队列已满或已断开
server-err-confirm-timeout = 确认超时

# 通过 HTTP 处理的审批票据
server-ticket-no-project = 未配置项目根目录
server-ticket-invalid = 票据查询无效
server-ticket-not-found = 票据不存在
server-ticket-too-large = 审批请求体过大
server-ticket-in-flight = 该票据正在处理中
server-ticket-not-pending = 票据已不在等待审批
server-ticket-old = 该票据没有 call_id，只能在桌面会话中处理
server-ticket-no-session = 票据属于桌面会话或已过期的会话，请在桌面应用中处理
server-ticket-session-idle = 该会话没有待确认的调用（票据可能已过期）
server-ticket-channel-closed = 会话命令通道已关闭

# Teams over HTTP
server-team-err-invalid = 团队请求无效
server-team-err-not-found = 团队不存在
server-team-err-conflict = 团队请求冲突
server-team-err-locked = 团队管理锁被占用，请稍后重试
server-team-err-invalid-body = 请求体无效
server-team-err-delete-requires-yes = 删除团队需要 yes=true（只会移到 .zelt-agent/org/.trash/，可以恢复）
server-team-err-audit-create-failed = 团队已创建，但审计记录失败
server-team-err-audit-update-failed = 团队已更新，但审计记录失败

# Automation hook API
server-err-invalid-body = 请求体无效
server-err-job-not-found = Job 不存在或已过期
server-err-missing-job-id = 缺少 job_id

# Tasks API
server-err-missing-task = 缺少 task
server-err-invalid-task-spec = 名称不能为空，且需提供 Prompt 或 workflow_id
server-err-task-not-found = 任务不存在
server-err-task-not-active = 暂不能运行（任务不存在或已停用，请先启用）
server-err-task-not-running = 任务未在运行
server-err-missing-run-id = 缺少 run_id
server-err-notification-closed = 通知不存在或已闭环
server-err-notification-not-retryable = 通知不存在或不可重试
server-err-notification-not-found = 通知不存在
server-err-pending-confirm-not-found = 待确认项不存在
server-err-unknown-action = 未知 action
server-err-missing-candidate-id = 缺少候选 id
server-self-evo-l2-failed = L2 任务失败：{ $error }
server-self-evo-unknown-action = 未知操作：{ $action }（可用 promote / reject / rollback / l2）
