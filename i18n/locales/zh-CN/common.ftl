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

## 工具开放提示：用户为本回合、本会话或长期开放工具时对话中显示的文字。

common-tool-open-notice-turn = ✅ 已按你的显式指令开放工具 `{ $tool }`（本回合）；确认策略不变。
common-tool-open-notice-session = ✅ 已在本会话（当前项目）开放工具 `{ $tool }`；重启或切换项目后失效。
common-tool-open-notice-always = ✅ 已长期开放工具 `{ $tool }`（所有 Agent，含以后新建；所有项目）。高风险工具执行前仍会确认；可在 设置 → 工具授权 撤销。

## 工具批次提示：一次模型回复中的工具调用运行时对话里显示的内容。

common-core-loop-reading = 📖 正在读取（IDE 已连接，逐个执行）：{ $labels }
common-core-loop-parallel-read = 📖 并行读取：{ $labels }
common-core-loop-parallel-io = 🌐 并行执行：{ $labels }
common-core-loop-abort-wait = ⏹ 已放弃等待工具，回合按现有结果继续。
common-core-loop-tool-timeout = ⏱ { $tool } 超时未返回，已放弃等待。
common-core-loop-running-tool = ⚙️ 正在执行：{ $label }
