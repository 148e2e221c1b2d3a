#include "ai/ingress/message_wording.hpp"

#include <algorithm>
#include <array>

#include "base/text_truncate.hpp"
#include "base/utf8.hpp"

namespace zelt::ingress {

namespace {

constexpr std::array<std::string_view, 20> kQuestionPhrases{
    "什么是", "是什么", "为什么", "怎么理解", "解释一下", "介绍一下", "有什么区别", "区别是什么", "如何理解", "能否说明",
    "你觉得", "建议吗", "what is", "what are", "why ", "how does", "explain", "difference between", "can you tell",
    "could you explain"};

constexpr std::array<std::string_view, 34> kActionWords{
    "实现",       "修复",      "重构",        "添加",      "删除",      "优化",    "迁移",      "部署",
    "执行",       "运行",      "读取",        "写入",      "修改",      "发送",    "打开",      "创建",
    "implement",  "fix",       "refactor",    "add",       "remove",    "deploy",  "run ",      "execute",
    "read ",      "write ",    "send ",       "open ",     "create ",   "delete ", "check_email", "send_email",
    "read_file",  "write_file"};

constexpr std::array<std::string_view, 19> kBlockingWords{
    "为什么", "为何", "怎么回事", "什么原因", "什么意思", "是什么", "区别", "why ", "what is", "what are",
    "how does", "difference", "explain", "failed", "failure", "失败", "报错", "错误", "异常"};

constexpr std::array<std::string_view, 21> kWorkWords{
    "file", "path", "src/", "代码", "文件", "项目", "bug", "fix", "实现", "重构", "测试",
    "函数", "模块", "error", "编译", "运行", ".rs", ".py", ".ts", ".js", "memory"};

constexpr std::array<std::string_view, 24> kSmallTalk{
    "hi",   "ok",   "ty",   "hey",  "thx",  "ok.",  "okay",   "\U0001F44C", "hello",     "thanks", "你好",   "您好",
    "在吗", "谢谢", "感谢", "多谢", "好的", "收到", "明白", "/start",     "thank you", "在不在", "知道了", "好的。"};

constexpr std::array<std::string_view, 21> kTeamKnowledgePhrases{
    "知识库", "约定", "规范", "之前定", "以前定", "我们之前", "怎么配", "如何配置", "sop", "流程是", "标准做法",
    "团队规范", "架构决策", "决策记录", "adr", "convention", "knowledge base", "how did we", "what did we decide",
    "our policy", "our convention"};

// Matched in the text as it is (not lower-cased).
constexpr std::array<std::string_view, 12> kTaskReportPhrases{
    "定时任务", "任务失败", "执行失败", "任务已完成", "任务已取消", "续跑", "无人值守", "执行超时", "发信失败",
    "发送失败", "简报邮件", "digest"};
// Matched in the lower-cased text.
constexpr std::array<std::string_view, 8> kTaskReportLowerPhrases{
    "scheduled task", "task failed", "execution failed", "task cancelled", "timed out", "continuation budget",
    "digest email", "unattended"};

bool contains(std::string_view text, std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }

}  // namespace

std::string trimmed_lower(std::string_view text) { return base::to_unicode_lower(base::trim_unicode_space(text)); }

bool contains_any(std::string_view text, std::span<const std::string_view> phrases) {
  return std::any_of(phrases.begin(), phrases.end(), [&](std::string_view p) { return contains(text, p); });
}

bool action_word_hit(std::string_view text, std::string_view word) {
  return contains(text, word) && !contains_any(text, kBlockingWords);
}

bool is_explanatory_question(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.size() < 6 || trimmed.size() > 400) return false;
  const std::string lower = base::to_unicode_lower(trimmed);
  const bool asks = contains(trimmed, "?") || contains(trimmed, "？") || contains_any(lower, kQuestionPhrases);
  const bool acts =
      std::any_of(kActionWords.begin(), kActionWords.end(), [&](std::string_view w) { return action_word_hit(lower, w); });
  return asks && !acts;
}

bool is_small_talk(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (base::count_chars(trimmed) < 2) return true;
  const std::string lower = base::to_unicode_lower(trimmed);
  if (contains_any(lower, kWorkWords)) return false;
  return std::find(kSmallTalk.begin(), kSmallTalk.end(), lower) != kSmallTalk.end();
}

bool asks_about_team_knowledge(std::string_view text) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty() || is_small_talk(trimmed)) return false;
  return contains_any(base::to_unicode_lower(trimmed), kTeamKnowledgePhrases);
}

bool is_task_report_text(std::string_view text) {
  return contains_any(text, kTaskReportPhrases) || contains_any(base::to_unicode_lower(text), kTaskReportLowerPhrases);
}

}  // namespace zelt::ingress
