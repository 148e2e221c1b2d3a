## 语言选择：每种已安装的语言及其翻译程度。

common-locale-label = 语言
common-locale-status-complete = 完整
common-locale-status-partial = 部分翻译（{ $percent }%）
common-locale-status-missing = 未翻译
