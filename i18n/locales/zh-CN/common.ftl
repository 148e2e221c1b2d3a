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
common-core-status-rejected-stopped = 已拒绝 { $tool }，本轮已停止
common-core-status-rejected-tool = 已拒绝 { $tool }，其余 { $remaining } 个工具调用继续执行
