## 桌面面板：顶栏、页面宿主、客户端消息、关闭对话框与模型页。

## 顶栏与页面宿主

agent-Panel-app-chat = 对话
agent-Panel-app-models = 模型
agent-Panel-app-souls = 灵魂
agent-Panel-app-perms = 权限
agent-Panel-app-keys = 密钥
agent-Panel-app-search = 搜索
agent-Panel-app-skills = 技能
agent-Panel-app-tools = 工具
agent-Panel-app-board = 看板
agent-Panel-app-tasks = 任务
agent-Panel-app-ext = 扩展
agent-Panel-app-memory = 记忆
agent-Panel-app-knowledge = 知识
agent-Panel-app-channels = 渠道
agent-Panel-app-email = 邮件
agent-Panel-app-connect = 连接
agent-Panel-app-files = 文件
agent-Vault-render-vault = 保险箱
agent-Panel-app-quit = 退出
agent-Panel-app-loaded = 配置已加载
agent-Panel-app-load-failed = 加载配置失败：

## 客户端

zelt-agent-panel-http-status = 服务返回 HTTP { $status }
zelt-agent-panel-http-connect-failed = 无法连接服务：{ $error }
zelt-agent-panel-http-parse-failed = 服务返回的配置不是有效的 JSON：{ $error }
zelt-agent-panel-http-save-failed = 保存失败：{ $error }
zelt-agent-panel-http-save-failed-plain = 保存失败
zelt-agent-panel-http-op-failed-plain = 操作失败
zelt-agent-panel-http-test-failed-plain = 测试失败
zelt-agent-panel-http-test-ok-plain = 测试成功
zelt-agent-panel-http-install-failed-plain = 安装失败
zelt-agent-panel-http-generate-failed-plain = 生成密钥失败
zelt-agent-panel-http-no-job-id = 服务未创建对话任务
zelt-agent-panel-http-workflow-sync-failed = 同步工作流失败
zelt-agent-panel-http-mcp-install-failed = 安装 MCP 包失败

## 关闭对话框

agent-Window-host-close-zelt-agent = 关闭 Zelt Agent
agent-Window-host-after-closing-the-window-zelt-agent-serve-will = 关闭窗口后，zelt-agent serve 后台服务是否继续运行？
agent-Window-host-close-window-only = 仅关闭窗口
agent-Window-host-close-and-stop-serve = 关闭并停止服务
agent-Vault-render-cancel = 取消
agent-Window-host-remember-this-choice = 记住此选择
agent-Window-host-tip-the-window-close-button-minimizes-to-tray-use = 提示：有系统托盘时，窗口关闭按钮会最小化到托盘；退出请用「退出」。

## 保存与重新加载

agent-config-save-config = 保存配置
agent-config-reload = 重新加载
agent-config-saved = 配置已保存
agent-config-save-failed = 保存失败：{ $error }
agent-config-reloaded = 配置已重新加载
agent-config-load-failed = 加载失败：{ $error }

## 模型页

agent-config-model-title = 模型与 API 配置
agent-config-enable-ai = 启用 AI
agent-config-switch-mode = API 切换方式
agent-config-mode-auto = 自动
agent-config-mode-manual = 手动
agent-config-current-profile = 当前
agent-config-set-current = 设为当前
agent-config-delete = 删除
agent-config-add-api-profile = 添加 API 配置
agent-config-field-name = 名称
agent-config-field-model = 模型
agent-config-gemini-native = Gemini 原生接口
agent-config-enable-profile = 启用此配置
agent-config-field-priority = 优先级
agent-config-test-connection = 测试连接

## 文本框菜单

zelt-agent-panel-copy = 复制
zelt-agent-panel-cut = 剪切
zelt-agent-panel-delete = 删除
zelt-agent-panel-paste = 粘贴
zelt-agent-panel-select-all = 全选
zelt-agent-panel-copy-all = 复制全部

## 设置表单与选项

zelt-agent-panel-schema-no-fields = 分组 { $group } 没有可设置项。
agent-config-tools-shell-backend = 终端后端
agent-config-tools-transport = 传输方式
agent-config-email-tls-mode = 加密方式
agent-config-email-tls-none = 无
agent-config-tools-max-tier = 最高工具级别
agent-config-tools-profile = 任务模式
agent-config-tools-profile-standard = 标准
agent-config-tools-profile-long = 长任务
agent-config-tools-plan-auto = 自动
agent-config-tools-plan-explore = 先探索
agent-config-tools-plan-execute = 直接执行
agent-config-agents-tone = 语气
agent-config-agents-tone-balanced = 平衡
agent-config-agents-tone-formal = 正式
agent-config-agents-tone-casual = 随意
agent-config-agents-tone-technical = 技术
agent-config-agents-tone-friendly = 友好
agent-config-agents-edit = 编辑的智能体
agent-config-agents-builtin-assistant = 助手
agent-config-agents-builtin-developer = 开发者
agent-config-agents-builtin-editor = 编辑
agent-config-agents-builtin-ops = 运维
agent-config-search-fetch-backend = 网页抓取
agent-config-search-fetch-native = 内置
agent-config-search-fetch-deep-seek = DeepSeek
agent-config-search-default-platform = 默认搜索平台
agent-config-search-provider-duck-duck-go = DuckDuckGo
agent-config-search-provider-brave = Brave
agent-config-search-provider-bing = 必应
agent-config-search-provider-google = Google（自定义搜索）
agent-config-search-provider-serper = Serper
agent-config-search-provider-deep-seek = DeepSeek
agent-config-search-provider-arxiv = arXiv
agent-config-search-provider-semantic = Semantic Scholar
agent-config-search-provider-pub-med = PubMed
agent-config-default-tool-execution = 默认工具执行
agent-config-client-tool-calls = 工具调用交给客户端
agent-config-server-exec = 由服务执行工具
agent-config-fields-tier-limit = 工具级别上限
agent-config-fields-tier-follow = 跟随全局设置
agent-config-fields-tier-core = 核心
agent-config-fields-tier-extended = 扩展
agent-Tools-reviewer = 审查
agent-Tools-reviewer-off = 关闭
agent-Tools-reviewer-high = 高风险改动
agent-Tools-reviewer-always = 总是
agent-Tools-dod-strictness = 完成标准
agent-Tools-dod-strictness-off = 关闭
agent-Tools-dod-strictness-low = 低
agent-Tools-dod-strictness-medium = 中
agent-Tools-dod-strictness-high = 高

## 搜索页

agent-config-search-title = 网络搜索
agent-config-search-allow-tool = 允许网络搜索工具
agent-config-search-report = 故障报告
agent-config-search-platforms = 搜索平台
agent-config-search-api-keys = API 密钥
agent-config-search-deep-seek = DeepSeek
agent-config-search-semantic-scholar = Semantic Scholar

## 连接页

agent-config-connect-title = 连接设置
agent-config-host = 主机
agent-config-port = 端口
agent-config-mtls-cert = 客户端证书（PEM）
agent-config-mtls-key = 客户端私钥（PEM）
agent-config-agent-online = ● 服务在线
agent-config-agent-offline = ● 服务离线
agent-config-connect-test = 测试连接
agent-config-connect-failed = 连接失败：{ $error }
zelt-agent-panel-http-unreachable = 无法连接 { $base }
zelt-agent-panel-http-ok-no-token = 连接成功：{ $base }（未设置令牌）
zelt-agent-panel-http-ok-authed = 连接成功：{ $base }（令牌有效）
agent-config-version = 版本
agent-config-refresh-version = 刷新版本
agent-config-version-load-failed = 读取版本失败：{ $error }
agent-config-current-version = 当前版本：{ $version }
agent-config-open-service-log = 打开服务日志
agent-config-open-chat-log = 打开对话日志
agent-config-open-log-dir = 打开日志目录
agent-config-stop-serve = 停止后台服务
agent-config-serve-stopped = 后台服务已停止
agent-config-serve-not-running = 后台服务未在运行
agent-config-chat-log-hint = 对话日志记录每轮对话的请求与回复，便于排查问题。
agent-config-project-root-title = 项目根目录
agent-config-project-root-hint = 智能体读写项目文件的起点；留空表示不设置。
agent-config-browse = 浏览…
agent-config-save-project-root = 保存项目根目录
agent-config-project-root-saved = 项目根目录已保存
agent-config-open-ai-gateway = OpenAI 兼容网关
agent-config-open-ai-gateway-hint = 其他程序可通过本服务的 OpenAI 兼容接口调用智能体。
agent-config-request-body-hint = 单个请求可在请求体中指定工具执行方式，覆盖此默认值。
agent-config-remote-network = 远程网络
agent-config-save-connection = 保存连接设置
agent-config-connection-saved = 连接设置已保存
agent-config-save-server-config = 保存服务配置
agent-config-server-config-saved = 服务配置已保存
agent-config-reload-config = 重新加载配置
# 对话页
agent-Workers-cannot-connect-to-zelt-agent-ensure-serve-is-running = 无法连接 zelt-agent，请确认 `zelt-agent serve` 正在运行
zelt-agent-panel-you = 你
zelt-agent-panel-api-default = 默认配置
zelt-agent-panel-project = 项目
zelt-agent-panel-project-root-hint = 项目目录
zelt-agent-panel-save-project = 保存项目
zelt-agent-panel-streaming = 流式输出
zelt-agent-panel-plan = 先出计划
zelt-agent-panel-plan-hint = 智能体先写出计划，经你批准后才会改动任何内容。
zelt-agent-panel-new-topic = 新话题
zelt-agent-panel-refresh-topics = 刷新话题
zelt-agent-panel-new-topic-plus = + 新话题
zelt-agent-panel-current-topic = 当前话题
zelt-agent-panel-service-logs = 服务日志
zelt-agent-panel-chat-logs = 聊天日志
zelt-agent-panel-log-dir = 日志目录
zelt-agent-panel-hint-normal = 输入消息；Enter 发送，Shift+Enter 换行
zelt-agent-panel-hint-confirm = 回复 1 允许 · 2 拒绝 · 3 全允许 · 4 全拒绝 · 5 始终允许 · 6 中断 · 7 全部信任
zelt-agent-panel-send = 发送
zelt-agent-panel-stop = 停止
zelt-agent-panel-stop-hint = 请智能体停止正在进行的回复
zelt-agent-panel-abort-requested = 已请求停止
zelt-agent-panel-abort-failed = 停止失败：{ $error }
zelt-agent-panel-no-job-to-stop = 暂无可停止的任务编号
zelt-agent-panel-http-abort-failed-plain = 停止失败
zelt-agent-panel-http-confirm-failed-plain = 确认失败
zelt-agent-panel-confirm-allow = 1 允许
zelt-agent-panel-confirm-deny = 2 拒绝
zelt-agent-panel-confirm-allow-all = 3 全允许
zelt-agent-panel-confirm-deny-all = 4 全拒绝
zelt-agent-panel-confirm-always = 5 始终允许此工具
zelt-agent-panel-confirm-trust-all = 7 全部信任
zelt-agent-panel-confirm-abort = 6 中断

## 工作页：密钥、任务看板、任务、知识与项目文件
agent-config-pages-api-only = 仅 API Token
agent-config-pages-tokens-only = 仅 Token（不生成 TLS 文件）
agent-config-pages-tls-only = 仅 TLS 文件（不生成 Token）
agent-config-pages-mtls = 双向 TLS（同时生成客户端证书）
agent-config-pages-force = 覆盖已有文件
agent-config-pages-generate-keys = 生成密钥
agent-config-pages-generated = ✅ 密钥已生成
agent-config-pages-keys-dir = 密钥目录：{ $path }
agent-config-pages-refresh = 刷新
agent-config-pages-board-title = 任务看板
agent-config-pages-board-summary = 共 { $count } 项 · { $status }
agent-config-pages-active = 进行中
agent-config-pages-idle = 空闲
agent-config-pages-col-pending = 待处理
agent-config-pages-col-blocked = 受阻
agent-config-pages-col-failed = 失败
agent-config-pages-col-done = 已完成
agent-config-pages-col-obsolete = 已作废
agent-config-pages-tasks-title = 任务
agent-config-pages-run-recovery = 未完成的运行
agent-config-pages-resume-run = 重新运行
agent-config-pages-toggle = 启用 / 停用
agent-config-pages-resume = 恢复
agent-config-pages-pause = 暂停
agent-config-pages-cancel-run = 取消运行
agent-config-pages-run-now = 立即运行
agent-config-pages-task-meta = id { $id } · 智能体 { $agent } · 下次运行 { $next }
agent-config-pages-tasks-hint = 任务由智能体创建和调度；这里可以运行、暂停、恢复或取消。
agent-config-pages-queued = ✅ 已加入运行队列
agent-config-pages-paused = ✅ 任务已暂停
agent-config-pages-resumed = ✅ 任务已恢复
agent-config-pages-cancel-requested = ✅ 已请求取消
agent-config-pages-toggled = ✅ 任务已切换
agent-config-pages-knowledge-title = 知识
agent-config-pages-summary = 摘要
agent-config-pages-detail = 详情
agent-config-pages-add = 添加
agent-config-pages-knowledge-added = ✅ 知识已添加
agent-config-pages-knowledge-updated = ✅ 知识已更新
agent-config-pages-knowledge-deleted = ✅ 知识已删除
agent-config-pages-edit-summary = #{ $id } 的摘要
common-menu-edit = 编辑
common-save-dialog = 保存
common-cancel = 取消
agent-config-pages-browse-project = 浏览项目
agent-config-pages-path = 路径
agent-config-pages-open = 打开
agent-config-pages-save-file = 保存文件
agent-config-pages-saved = ✅ 已保存
agent-config-pages-loaded = ✅ 已加载
## Update prompts and the online update row.
zelt-agent-panel-new-version = 新版本 { $version }
zelt-agent-panel-update-confirm = 发现新版本，是否立即下载？
zelt-agent-panel-download = 下载
zelt-agent-panel-later = 稍后
zelt-agent-panel-downloading-title = 正在下载更新
zelt-agent-panel-version = 版本 { $version }
zelt-agent-panel-update-ready = 更新已下载并校验，是否安装并重启？
zelt-agent-panel-install-restart = 安装并重启
zelt-agent-panel-update-failed-title = 更新失败
zelt-agent-panel-close = 关闭
agent-config-check-online-update = 检查在线更新
agent-config-online-update-not-configured = 未配置在线更新（没有更新地址）

## Souls page

agent-config-agents-title = 智能体
agent-config-agents-hint = 可对话的智能体：隐藏不用的内置智能体、添加自己的智能体，并为每个智能体设置灵魂与能力。保存后改动才会发送给智能体。
agent-config-agents-restore-builtin = 重新显示此内置智能体
agent-config-agents-hide-builtin = 隐藏此内置智能体
agent-config-agents-delete-custom = 删除此智能体
agent-config-agents-add = 添加智能体
agent-config-agents-new-name = 智能体 { $n }
agent-config-agents-new-description = 自定义智能体
agent-config-agents-new-prompt = 你是一个乐于助人的助手。
agent-config-agents-restore-default-soul = 恢复默认灵魂
agent-config-agents-soul-restored = 已恢复默认灵魂，保存后生效。
agent-config-agents-soul-load-failed = 读取默认灵魂失败：{ $error }
agent-config-agents-custom-info = 自定义智能体
agent-config-agents-description = 描述
agent-config-agents-global-user-context = 所有智能体共用的用户背景
agent-config-agents-using-builtin = 此智能体使用内置灵魂。
agent-config-agents-load-default-to-editor = 将默认灵魂载入编辑器
agent-config-agents-display-name = 显示名称
agent-config-agents-role-description = 角色
agent-config-agents-soul = 灵魂
agent-config-agents-rules = 行为准则
agent-config-agents-user-context = 用户背景
agent-config-agents-custom-instructions = 自定义指令
agent-config-agents-customized = 已自定义
agent-config-fields-capabilities = 能力
agent-config-fields-capabilities-hint = 限制此智能体可用的工具与技能；不限制时遵循全局设置。
agent-config-fields-enable-capability = 限制此智能体的能力
agent-config-fields-enable-tool-allow = 只允许列出的工具
agent-config-fields-tool-allow = 允许的工具
agent-config-fields-tool-deny = 禁用的工具
agent-config-fields-enable-skill-allow = 只允许列出的技能
agent-config-fields-skill-allow = 允许的技能
agent-config-fields-restore-editor = 恢复编辑智能体的默认能力

## Memory page

agent-config-memory-title = 记忆
agent-config-memory-auto-index = 自动索引项目
agent-config-memory-inject-notes = 将智能体笔记加入提示词
agent-config-memory-inject-global = 将全局知识加入提示词
agent-config-memory-auto-consolidate = 自动整理记忆
agent-config-memory-keep-recent = 完整保留的最近轮数
agent-config-memory-summarize-after = 多少轮后摘要
agent-config-memory-compact-water = 压缩阈值（token）
agent-config-memory-tool-chars = 工具结果最长字符数
agent-config-memory-summary-chars = 摘要最长字符数
agent-config-memory-worklog-interval = 每隔多少轮写工作日志（0 为关闭）
agent-config-memory-storage-hint = 记忆保存在智能体的本地数据库中，除非上方设置了远程存储。
agent-config-memory-note-types = 笔记类型
agent-config-memory-note-preferences = 偏好
agent-config-memory-note-lessons = 经验
agent-config-memory-note-patterns = 模式
agent-config-memory-note-facts = 事实
agent-config-memory-dreaming = 梦境
agent-config-memory-dream-enabled = 按计划进行梦境扫掠
agent-config-memory-dream-frequency = 计划（cron）
agent-config-memory-dream-lookback = 回看天数
agent-config-memory-dream-min-recall = 最少召回次数
agent-config-memory-dream-threshold = Deep 分数门槛
agent-config-memory-dream-promote-importance = 晋升条目的重要度
agent-config-memory-dream-promote-knowledge = 晋升到知识库
agent-config-memory-dream-ingest = 读取对话记录
agent-config-memory-dream-require-confirm = Deep 晋升需确认
agent-config-memory-dream-fan-out = 为所有智能体扫掠
agent-config-memory-sweep = 立即扫掠
agent-config-memory-status = 梦境状态
agent-config-memory-promote = 晋升
agent-config-memory-invalid-staging = staging ID 必须是整数。
agent-config-memory-promoted = 已晋升 staging 条目 { $id }
agent-config-memory-web-admin = 打开网页控制台

## Channels page

agent-config-channels-title = 远程频道
agent-config-channels-policy = 远程聊天用户须经你批准配对后才能与智能体对话。
agent-config-channels-mirror = 将远程对话同步到桌面会话
agent-config-channels-default-agent = 默认回复的智能体
agent-config-channels-hint = 默认智能体留空时使用助手。保存后频道设置才会发送给智能体。
agent-config-channels-pairing = 配对
agent-config-channels-pending = 待批准
agent-config-channels-approved = 已批准
agent-config-channels-approve = 批准
agent-config-channels-manual-id = 配对码

## Email page

agent-config-email-title = 邮件
agent-config-email-hint = 智能体通过 SMTP 发送邮件、通过 IMAP 读取邮件。测试检查的是智能体当前保存的设置，请先保存再测试。
agent-config-email-smtp = 发信（SMTP）
agent-config-email-imap = 收信（IMAP）
agent-config-email-test = 测试邮件
agent-config-email-test-failed = 邮件测试失败：{ $error }
