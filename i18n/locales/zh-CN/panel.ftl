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
zelt-agent-panel-page-not-available = 此版本中「{ $page }」页面不可用。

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
