## 语言选择：每种已安装的语言及其翻译程度。

common-locale-label = 语言
common-locale-status-complete = 完整
common-locale-status-partial = 部分翻译（{ $percent }%）
common-locale-status-missing = 未翻译

## 会话提示：空闲会话在命令无事可做时的回答。

common-core-status-no-active-turn = 当前没有进行中的回合
common-core-status-no-pending-approve = 当前没有待批准的操作
common-core-status-no-pending-reject = 当前没有待拒绝的操作

## 会话状态行：被拒绝的工具调用、已完成的委派。

common-core-status-delegation-done = 委派任务已完成
common-core-status-delegation-running = ⏳ 委派进行中（{ $count } 个）：{ $names }
common-core-deleg-paused-heading = 委派 { $agent } 已暂停（用户请求，可续跑）
common-core-status-rejected-stopped = 已拒绝 { $tool }，本轮已停止
common-core-status-rejected-tool = 已拒绝 { $tool }，其余 { $remaining } 个工具调用继续执行
common-core-status-waiting-approval = ⏳ 等待确认：{ $summary }（{ $count } 项）
common-core-status-trust-granted = ✅ 已在本会话信任工具 { $name }，其低风险调用不再逐次确认
common-core-status-reject-stale = 要拒绝的操作已不在待确认列表中（可能已执行或批次已处理）
common-core-remote-abort-requested = ⏹ 已请求中断当前回合…
common-core-watchdog-abort-chosen = ⏹ 已选择中止：本轮将停止该慢工具。
common-core-watchdog-continue-chosen = ⏳ 已选择继续等待该工具。

## “/status”报告：会话的每项状态一行，以及状态用词。

common-core-status-agent-line = Agent：{ $name }（{ $id }）
common-core-status-topic-line = 话题：{ $topic }
common-core-status-turn-line = 回合：{ $turn }
common-core-status-plan-line = 计划：{ $state }
common-core-status-plan-mode-line = 计划模式：{ $state }
common-core-status-pending-tools-line = 待确认工具：{ $count }
common-core-status-memory-line = 记忆：{ $enabled }
common-core-status-context-chars-line = 上下文：{ $chars } 字符
common-core-status-plan-pending = 待审批
common-core-status-plan-approved = 已批准
common-core-status-on = 开
common-core-status-off = 关

## 网关“/status”报告：没有会话的聊天所看到的运行中 Agent 的状态。

common-core-gateway-running = Agent 运行中。
common-core-gateway-ai-enabled = AI 已启用：{ $enabled }
common-core-gateway-dreaming = 梦境：{ $state }
common-core-gateway-mcp = MCP 已启用：{ $enabled }
common-core-gateway-memory-blocks = 记忆块：{ $chunks } 个分块，{ $spill } 条溢出结果

## 空回复：模型什么也没回答时会话里显示的提示。

common-core-reply-empty = 模型返回了空回复。请重试，或换一种说法。
common-core-reply-filtered = 回复被服务商的内容过滤拦截。请换一种说法再试。
common-core-reply-truncated = 回复在产出任何文字之前就达到了输出上限。请要求更简短的回答，或调高输出上限。

## 工具开放提示：用户为本回合、本会话或长期开放工具时对话中显示的文字。

common-tool-open-notice-turn = ✅ 已按你的显式指令开放工具 `{ $tool }`（本回合）；确认策略不变。
common-tool-open-notice-session = ✅ 已在本会话（当前项目）开放工具 `{ $tool }`；重启或切换项目后失效。
common-tool-open-notice-always = ✅ 已长期开放工具 `{ $tool }`（所有 Agent，含以后新建；所有项目）。高风险工具执行前仍会确认；可在 设置 → 工具授权 撤销。

## Slash commands: one line per command of the catalogue, the help text and the terminal's extra lines.

common-core-slash-start = 欢迎与完整命令说明
common-core-slash-help = 完整命令与快捷前缀说明
common-core-slash-status = 运行状态（Agent/话题/计划）
common-core-slash-agent = 切换 Agent（如 developer）
common-core-slash-agents = 列出可用 Agent
common-core-slash-org = 查看/绑定/解绑会话 org（用量与预算归属）
common-core-slash-team = 团队管理（远程写命令需开启 team.remote_admin_*）
common-core-slash-room = 团队任务房间（IM 绑定 org 后可 /bind <工作项>，/unbind 退出房间）
common-core-slash-clear = 清空当前对话
common-core-slash-new = 新建话题
common-core-slash-delete = 删除话题记录
common-core-slash-abort = 中止待确认工具批次
common-core-slash-compact = 强制记忆压缩
common-core-slash-dreaming = 梦境扫掠（记忆巩固）
common-core-slash-plan = 查看/批准/拒绝执行计划
common-core-slash-planmode = 开关计划模式（先规划后执行）
common-core-slash-mcp = MCP 连接状态/重载
common-core-slash-pair = 列出/批准/拒绝远程私聊配对
common-core-slash-skill = 技能列表/安装/加载
common-core-slash-tools = 工具插件重载/市场/安装
common-core-slash-workflow = 工作流包列表/安装/同步
common-core-slash-steer = 运行中纠偏（下一轮工具前注入）
common-core-slash-config = 从磁盘重载配置
common-core-slash-continue = 恢复挂起的工作主线
common-core-slash-resume = 本地恢复未完成回合（不自动续跑）
common-core-slash-fork = 复制当前话题为分支（源话题不改）
common-core-slash-journal = 列出/执行 journal 清理（默认只列清单）
common-core-slash-context = 上下文状态、会话决策与摘要溯源（本地只读）
common-core-slash-cost = 本会话用量/成本/预算（本地只读）
common-core-slash-topics = 列出最近话题
common-core-slash-checkpoint = 检查点列表/创建/预览（回滚需工具确认）
common-core-slash-mode = Permission Auto 模式（按项目绑定；L4 永不自动）
common-core-slash-delegate = 允许或禁止本会话委派子 Agent
common-core-slash-search = 跨话题全文检索历史对话
common-core-slash-allow-tool = 显式授权未披露工具（默认本回合；always 长期）
common-core-slash-revoke-tool = 撤销长期工具授权
common-core-slash-tool-grants = 列出长期工具授权
common-core-help-welcome-title = 欢迎。直接输入消息即可对话，或使用下面的命令。
common-core-help-special-prefix-header = 快捷前缀：
common-core-help-prefix-plan = ? <问题> — 只做规划，不改动任何东西
common-core-help-prefix-steer-bang = ! <内容> — 立即纠偏正在运行的回合
common-core-help-prefix-steer = >> <内容> — 在下一个工具前纠偏正在运行的回合
common-core-help-prefix-abort-steer = !! <内容> — 中止当前回合并按新内容重来
common-core-help-prefix-abort = 6 — 中止待确认的工具批次
common-core-help-prefix-telegram = 在 Telegram 中可点菜单里的命令，或带斜杠输入
common-core-help-plan-header = 计划等待审阅时：
common-core-help-plan-approve = /plan approve — 执行计划
common-core-help-plan-reject = /plan reject — 放弃计划
common-core-help-tool-confirm-header = 工具等待确认时：
common-core-help-tool-confirm-body = 回复 1 允许 · 2 拒绝 · 3 全允许 · 4 全拒绝 · 5 信任本工具 · 6 中断 · 7 全部信任
common-core-help-slash-header = 命令：
common-core-help-footer = 命令区分大小写；输错的命令会得到一个建议。
common-core-cli-extra = 终端中：/exit 或 Ctrl-D 退出；Ctrl-C 停止正在运行的回合。

## 工具批次提示：一次模型回复中的工具调用运行时对话里显示的内容。

common-core-loop-reading = 📖 正在读取（IDE 已连接，逐个执行）：{ $labels }
common-core-loop-parallel-read = 📖 并行读取：{ $labels }
common-core-loop-parallel-io = 🌐 并行执行：{ $labels }
common-core-loop-abort-wait = ⏹ 已放弃等待工具，回合按现有结果继续。
common-core-loop-tool-timeout = ⏱ { $tool } 超时未返回，已放弃等待。
common-core-loop-running-tool = ⚙️ 正在执行：{ $label }

## Tool call descriptions: what the progress and plan displays say a call does.
common-core-git-log = 查看提交记录
common-core-git-set-remote = ⚠ 设置远端 { $name } → { $url }
common-core-git-init = 初始化 git 仓库
common-core-git-diff = 查看变更
common-core-forge-get = 查看协作面条目 { $target }
common-core-forge-list = 列出协作面条目（{ $kind }）
common-core-forge-assign = 认领 / 指派协作面条目 { $target }
common-core-forge-new-milestone = 新建里程碑：{ $title }
common-core-forge-new-issue = 新建 issue：{ $title }
common-core-forge-comment = 评论协作面条目 { $target }
common-core-forge-set-state = 关闭或重开协作面条目 { $target }
common-core-forge-create-pr = 新建 PR·MR「{ $title }」（{ $head } → { $base }）
common-core-forge-edit = 编辑 { $target }：{ $what }
common-core-forge-what-title-body = 标题与正文
common-core-forge-what-title-body-clear = 标题与正文（**正文清空**）
common-core-forge-what-body = 正文（标题保持不变）
common-core-forge-what-body-clear = 正文（**清空**）
common-core-forge-what-title = 标题（正文保持不变）
common-core-forge-what-nothing = (什么都没给)
common-core-forge-create-repo = ⚠ 在远端**新建仓库**：{ $ns } / { $name }（{ $vis }）
common-core-forge-origin = ；并把本地 origin 指过去
common-core-forge-server-note = （服务器按项目远端/凭据自动定）
common-core-forge-delete = ⚠ **删除** { $target }「{ $title }」（**不可逆**）
common-core-backup-list = 列出备份快照
common-core-backup-cleanup-all = ⚠ 删除**全部**备份快照（整个 .zelt-agent/backups/ 目录）
common-core-backup-cleanup-path = ⚠ 删除备份快照 { $path }
common-core-backup-cleanup = 清理备份快照
common-core-backup-restore = ⚠ 从备份恢复 { $path }（会覆盖当前文件）
common-core-db-query = 数据库只读查询
common-core-db-write = ⚠ 数据库写操作: { $sql }
common-core-document-save = 保存当前文档
common-core-document-export = 导出文档（{ $format }）
common-core-self-config-get = 读取 AI 配置（密钥脱敏）
common-core-self-config-audit = 查看自配置审计日志
common-core-self-config-update = ⚠ 修改 AI 自身配置 { $path }
common-core-profile-api = ⚠ 修改 API 档案（模型 / 地址 / 密钥）
common-core-profile-reset-soul = ⚠ 重置 Agent 人格
common-core-profile-agent-soul = ⚠ 修改 Agent 人格
common-core-tool-mcp-read = MCP 读取 { $server }/{ $tool }
common-core-tool-mcp-write = MCP 写入 { $server }/{ $tool }
common-core-tool-mcp-app = MCP 应用控制 { $server }/{ $tool }
common-core-tool-mcp-shell = MCP 命令执行 { $server }/{ $tool }
common-core-tool-mcp-web = MCP 联网搜索 { $server }/{ $tool }
common-core-tool-shell = 执行: { $command }
common-core-tool-compose-email = 打开邮件客户端 → { $to }
common-core-tool-notebook-run = 运行或中断 Notebook 代码
common-core-tool-notebook-modify = 修改 Notebook
common-core-tool-request-directory = 申请目录授权: { $path }
common-core-tool-request-reason = {" "}— { $reason }
common-core-tool-request-permission = 申请权限: { $policy }（{ $label }）
common-core-tool-request-session-only = （仅本会话）
common-core-tool-read = 读取 { $path }
common-core-tool-modify = { $tool }：修改内容
common-core-tool-web = 联网搜索 · 「{ $query }」
common-core-tool-open-file = 打开 { $path }
common-core-tool-write = 写入 { $path }
common-core-tool-send-email-subject = 发送邮件至 { $to } · 主题: { $subject }
common-core-tool-send-email = 发送邮件至 { $to }
common-core-tool-check-email = 检查 IMAP 未读邮件
common-core-tool-open-project = 打开项目 { $path }
common-core-tool-download-email = 下载邮件 UID { $uid } 附件 { $attachment }
common-core-tool-generic = 执行工具 { $tool }
common-core-tool-unknown = 未知工具 { $tool }

## 任务板上的工具调用行，以及调用结果之后的步骤提示。
common-task-read-file = 📖 读取 { $path }
common-task-write-file = ✏️ 写入 { $path }
common-task-list-directory = 📂 列出 { $path }
common-task-search-files = 🔍 搜索文件：{ $query }
common-task-memory-search = 🧠 检索记忆：{ $query }
common-task-web-search = 🌐 联网：{ $query }
common-task-shell = 💻 执行：{ $command }
common-task-delegate = 🤝 委派给 { $agent }
common-task-git-diff = 📝 查看变更
common-task-git-log = 📜 查看提交记录
common-task-diagnostics = 🩺 检查诊断
common-task-analyze-docs = 🧩 分析文档结构
common-task-run-tests = 🧪 运行测试
common-task-notebook-edit = 📓 编辑笔记本
common-task-notebook-run = ▶️ 运行笔记本
common-core-step-done = ✅ 已完成：{ $label }
common-core-step-done-next = ✅ 已完成：{ $label } → 下一步：{ $next }
common-core-step-failed = ❌ 失败：{ $label }（{ $detail }）

## 委派控制：list、steer、stop、pause、resume 的答复。

common-core-deleg-need-id = { $action } 需要 delegation_id
common-core-deleg-no-active = 当前没有运行中的委派。
common-core-deleg-no-paused = 没有可续跑的暂停委派。
common-core-deleg-not-found = 没有运行中的委派 `{ $id }`（可能已结束）。
common-core-deleg-pause-all = 已暂停 { $count } 个委派，可续跑。
common-core-deleg-pause-none = 没有委派被暂停。
common-core-deleg-pause-requested = 已暂停委派 `{ $id }`，可续跑。
common-core-deleg-resume-all = 已续跑 { $count } 个委派。
common-core-deleg-resume-errors = ；{ $count } 个续跑失败：
common-core-deleg-resume-missing-long = 没有可续跑的暂停委派 `{ $id }`：用 list 查看暂停委派的 delegation_id。
common-core-deleg-resume-missing = 没有暂停委派 `{ $id }`。
common-core-deleg-resume-note = 已续跑：从上次停下的地方继续，不要重做已完成的部分。
common-core-deleg-resumed = ▶️ 已续跑委派 `{ $key }`（第 { $attempt }/{ $max } 次，预算重置）。检查点：{ $checkpoint }
common-core-deleg-resuming = ▶️ 续跑中
common-core-deleg-steer-injected = 已向委派 `{ $key }` 注入纠偏。
common-core-deleg-steer-missing = 没有运行中的委派 `{ $id }`，纠偏未注入。
common-core-deleg-stop-requested = 已请求停止委派 `{ $id }`。
common-core-deleg-unknown = 未知的委派控制动作：{ $action }（可用 list、steer、stop、pause、resume、pause_all、resume_all）

## The panel's language menu.
common-menu-language = 语言
common-locale-zh-cn = 简体中文
common-locale-en-us = English
common-status-locale-changed = 界面语言已切换
