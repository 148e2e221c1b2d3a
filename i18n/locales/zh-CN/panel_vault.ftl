## 桌面面板：保险箱页面与保险箱窗口。

## 条目的派生文字

agent-Vault-model-a-i-tool = AI 工具
agent-Vault-model-manual = 手动
agent-Vault-model-detected = 检测到
agent-Vault-model-password = 密码
agent-Vault-model-generated = 生成
agent-Vault-model-never = 从未
agent-Vault-model-today = 今天
agent-Vault-model-d-ago = 天前

## 页面

agent-Vault-render-secrets-stored-locally = 密钥加密保存在本机，AI 只通过引用使用它们。
agent-Vault-render-reload = 刷新
agent-Vault-render-loaded-on-demand-on-entry-after-a-change-on = 按需加载：进入页面、修改之后或点「刷新」时。
agent-Vault-render-empty-generated-or-detected-secrets-will-appear-here = 保险箱是空的。生成或检测到的密钥会出现在这里。
agent-Vault-render-no-entries-in-this-category = 此分类下没有条目。
agent-Vault-render-all = 全部
agent-Vault-render-a-i = AI
agent-Vault-render-uncategorized = 未分类
agent-Vault-render-copy-ref = 复制引用
agent-Vault-render-copy-value = 复制值
agent-Vault-render-show-hide-plaintext = 显示或隐藏明文
agent-Vault-render-delete = 删除
agent-Vault-render-confirm-delete = 确认删除
agent-Vault-render-never-used = 从未使用
agent-Vault-render-used = 使用于
agent-Vault-render-username = 用户名
agent-Vault-render-category = 分类
agent-Vault-render-note = 备注
agent-Vault-render-save = 保存
agent-Vault-render-copy-username = 复制用户名
agent-Vault-render-a-i-use = AI 可用
agent-Vault-render-allow-a-i-use-secret-reference-hint = 允许 AI 通过引用使用这个密钥
agent-Vault-render-backup-restore = 备份与还原
agent-Vault-render-backups-are-machine-bound-this-machine-only-password-export = 备份与本机绑定（只能在本机还原）；密码导出的文件可以在其他机器导入。
agent-Vault-render-back-up = 备份
agent-Vault-render-merge = 合并
agent-Vault-render-restore = 还原
agent-Vault-render-confirm-pre-restore-bak-first = 确认还原（当前保险箱先存为 .bak）
agent-Vault-render-export-pw = 导出密码
agent-Vault-render-confirm = 确认
agent-Vault-render-export = 导出
agent-Vault-render-import-pw = 导入密码
agent-Vault-render-import = 导入
agent-Vault-render-export-password-must-be-at-least8-characters = 导出密码至少 8 个字符
agent-Vault-render-the-two-passwords-do-not-match = 两次输入的密码不一致
agent-Vault-render-generate-password = 生成密码
agent-Vault-render-length = 长度
agent-Vault-render-upper = 大写字母
agent-Vault-render-lower = 小写字母
agent-Vault-render-digits = 数字
agent-Vault-render-symbols = 符号
agent-Vault-render-no-ambiguous = 排除易混字符
agent-Vault-render-generate = 生成
agent-Vault-render-generated-unsaved-copied-to-clipboard-press-save-to-store = 已生成（尚未保存）并复制到剪贴板；点「存入保险箱」保存。
agent-Vault-render-password-draft = 新密钥
agent-Vault-render-password = 密码
agent-Vault-render-generate-or-type-a-password = 生成或输入密码
agent-Vault-render-copy = 复制
agent-Vault-render-a-i-generated = AI 生成
agent-Vault-render-save-to-vault = 存入保险箱
agent-Vault-render-clear-draft = 清空
agent-Vault-render-password-must-not-be-empty = 密码不能为空

## 保险箱窗口

agent-Vault-window-vault = Zelt Agent 保险箱
agent-Vault-window-always-on-top = 置顶
agent-Vault-window-reload = 刷新
agent-Vault-window-read-copy-only-edit-in-the-main-window-s = 只读与复制；请在主窗口的保险箱页面编辑。
agent-Vault-window-copied-to-clipboard = 已复制到剪贴板
agent-Vault-window-loading = 加载中…
agent-Window-host-vault-window-opened = 保险箱窗口已打开
agent-Window-host-vault-window-closed = 保险箱窗口已关闭
