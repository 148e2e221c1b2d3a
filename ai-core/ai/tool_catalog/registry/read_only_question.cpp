#include "ai/tool_catalog/registry/read_only_question.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "base/utf8.hpp"

namespace zelt::tools {

namespace {

constexpr std::array<std::string_view, 14> kReadOnlyPhrases = {
    "只读", "只看", "仅查看", "仅看", "不要修改", "不要改", "别改", "不要动", "不要写", "别写",
    "read only", "read-only", "do not modify", "don't modify"};

// Words that ask for a change. Some English words carry a blank so that "address" or "runtime"
// do not count as "add" or "run".
constexpr std::array<std::string_view, 79> kChangeWords = {
    "修",        "改",       "写",      "实现",    "新增",     "添加",     "增加",    "删除",
    "删掉",      "移除",     "重构",    "替换",    "创建",     "新建",     "生成",    "部署",
    "安装",      "卸载",     "提交",    "推送",    "合并",     "发布",     "运行",    "执行",
    "编译",      "构建",     "升级",    "更新",    "迁移",     "重命名",   "格式化",  "优化",
    "调整",      "配置",     "设置",    "启用",    "禁用",     "回滚",     "打包",    "上传",
    "清理",      "补充",     "搭建",    "fix",     "modify",   "change",   "edit",    "write",
    "implement", "add ",     "create",  "delete",  "remove",   "refactor", "rename",  "replace",
    "update",    "upgrade",  "install", "uninstall", "deploy", "commit",   "push",    "merge",
    "release",   "run ",     "execute", "build",   "compile",  "migrate",  "reformat", "optimize",
    "patch",     "generate", "insert",  "move",    "make ",    "configure", "setup"};

// Words of requests that are not about the project's code at all.
constexpr std::array<std::string_view, 35> kOtherTopicWords = {
    "打开",   "点击",     "截图",     "浏览器",  "网页",     "搜索",    "邮件",   "发送",  "提醒",
    "日程",   "天气",     "新闻",     "翻译",    "播放",     "下载",    "屏幕",   "窗口",  "桌面",
    "open ",  "click",    "screenshot", "browser", "website", "email",   "send ",  "remind",
    "schedule", "weather", "news",    "translate", "download", "screen", "window", "terminal", "ui "};

template <std::size_t N>
bool holds_any(std::string_view text, const std::array<std::string_view, N>& words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
}

}  // namespace

bool is_read_only_question(std::string_view message) {
  const auto text = base::to_unicode_lower(base::trim_unicode_space(message));
  if (holds_any(text, kReadOnlyPhrases)) return true;
  if (holds_any(text, kChangeWords)) return false;
  return !holds_any(text, kOtherTopicWords);
}

}  // namespace zelt::tools
