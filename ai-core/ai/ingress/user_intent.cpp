#include "ai/ingress/user_intent.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "ai/ingress/intent_words.hpp"
#include "ai/ingress/message_wording.hpp"
#include "base/text_truncate.hpp"
#include "base/utf8.hpp"
#include "base/text_find.hpp"

namespace zelt::ingress {

namespace {

constexpr std::array<std::string_view, 9> kIntentWords{
    "explicit_new_topic", "urgent_interrupt", "resume_work", "pause_work", "casual_detour",
    "consultation_detour", "consultation", "work_continue", "general"};

constexpr std::array<std::string_view, 14> kNewTopicPhrases{
    "新话题", "新建话题", "换个话题", "另一个话题", "新对话", "另外一件事", "换个问题", "别管刚才", "不管刚才", "重新来",
    "另起一个", "new topic", "new conversation", "switch topic"};
constexpr std::array<std::string_view, 17> kResumePhrases{
    "继续刚才", "回到刚才", "回到之前", "回到刚才的", "继续之前", "继续那个", "接着刚才", "接着做", "继续做",
    "回到工作", "回到任务", "继续工作", "继续任务", "resume", "continue the task", "back to work", "pick up where"};
constexpr std::array<std::string_view, 15> kPausePhrases{
    "等会儿", "稍后", "等一下", "不急", "等会", "待会儿", "先不管", "回头再说", "下次再说", "later", "not now",
    "hold on", "先暂停", "暂停一下", "先停一下"};
constexpr std::array<std::string_view, 8> kUrgentPhrases{"紧急",     "立刻",   "马上", "urgent",
                                                         "stop now", "别动了", "快停", "立即停止"};
constexpr std::array<std::string_view, 3> kSoftInterruptPhrases{"打断", "停一下", "先别"};
constexpr std::array<std::string_view, 20> kCasualPhrases{
    "天气", "哈哈", "嘿嘿", "聊聊", "吃饭", "周末", "无聊", "开心", "累了", "好困", "开玩笑", "闲聊", "唠嗑",
    "what's up", "how are you", "nice weather", "good morning", "good night", "早安", "晚安"};
constexpr std::array<std::string_view, 30> kWorkWords{
    "实现", "修复",    "重构",    "添加",   "删除",   "优化",   "迁移",      "测试",       "部署",       "分析",
    "读取", "写入",    "修改",    "发送",   "打开",   "创建",   "执行",      "implement",  "fix",        "refactor",
    "add",  "remove",  "deploy",  "execute", "read_file", "write_file", "send_email", "check_email", "运行", "run"};
constexpr std::array<std::string_view, 9> kConnectors{"顺便", "另外", "还有", "以及", "同时", "然后", "对了", "btw", "also"};
constexpr std::array<std::string_view, 17> kOffWorkPhrases{
    "配对", "pairing", "pair ", "/pair", "待批准", "频道", "telegram", "discord", "whatsapp", "远程访问", "bot token",
    "鉴权", "登录", "解锁", "webhook", "批准", "approve"};
constexpr std::array<std::string_view, 9> kBrowsingWords{"文件", "目录", "folder", "read", "list",
                                                         "browse", "src/", "代码", "项目"};
constexpr std::array<std::string_view, 14> kFileWords{".rs", ".py",  ".ts", ".js",  ".json", ".toml",  ".yaml",
                                                      ".md", "src/", "目录", "文件", "path",  "config", "package"};

using base::contains;

// A shared word counts when it is longer than 2 bytes, or of 2 bytes with a "/" or a ".".
bool is_significant_word(std::string_view word) {
  return word.size() > 2 || (word.size() == 2 && (contains(word, "/") || contains(word, ".")));
}

// The casual or resting phase answer: a detour while the agent works, else a plain message.
UserIntent casual_intent(const IntentContext& context) {
  return context.phase == WorkPhase::Active ? UserIntent::CasualDetour : UserIntent::General;
}

float rule_confidence(UserIntent intent, std::string_view trimmed, const IntentContext& context) {
  switch (intent) {
    case UserIntent::ExplicitNewTopic: return 0.98f;
    case UserIntent::UrgentInterrupt: return 0.9f;
    case UserIntent::ResumeWork: return is_resume_request(trimmed) ? 0.92f : 0.7f;
    case UserIntent::PauseWork: return 0.88f;
    case UserIntent::CasualDetour:
    case UserIntent::ConsultationDetour: return 0.85f;
    case UserIntent::Consultation: return 0.82f;
    case UserIntent::WorkContinue: return 0.8f;
    case UserIntent::General: break;
  }
  const std::size_t n = base::count_chars(trimmed);
  if (n >= 29 && n <= 40) return context.has_active_tasks ? 0.55f : 0.65f;
  return 0.45f;
}

}  // namespace

std::string_view user_intent_word(UserIntent intent) { return kIntentWords[static_cast<std::size_t>(intent)]; }

std::optional<UserIntent> parse_user_intent(std::string_view text) {
  const std::string word = trimmed_lower(text);
  const auto found = std::find(kIntentWords.begin(), kIntentWords.end(), word);
  if (found == kIntentWords.end()) return std::nullopt;
  return static_cast<UserIntent>(found - kIntentWords.begin());
}

bool is_new_topic_request(std::string_view text) { return contains_any(trimmed_lower(text), kNewTopicPhrases); }

bool is_resume_request(std::string_view text) {
  const std::string lower = base::to_unicode_lower(text);
  if (contains_any(lower, kResumePhrases)) return true;
  const bool short_message = base::count_chars(lower) < 13;
  return short_message && (contains(lower, "继续") || contains(lower, "接着"));
}

bool is_work_request(std::string_view text) {
  const std::string lower = base::to_unicode_lower(text);
  return std::any_of(kWorkWords.begin(), kWorkWords.end(), [&](std::string_view w) { return action_word_hit(lower, w); });
}

bool mentions_that_and_continue(std::string_view text) {
  const std::string lower = base::to_unicode_lower(text);
  return contains(lower, "那个") && (contains(lower, "继续") || contains(lower, "接着"));
}

bool relates_to_current_work(std::string_view text, const IntentContext& context) {
  if (is_work_request(text) || is_resume_request(text)) return true;
  const std::string message = trimmed_lower(text);
  if (message.empty()) return true;
  // Pairing, channels and approvals are a subject of their own unless the message is long.
  if (contains_any(message, kOffWorkPhrases) && base::count_chars(message) < 97) return false;
  std::string work = base::to_unicode_lower(context.task_summary);
  if (context.pin)
    work += " " + base::to_unicode_lower(context.pin->label) + " " + base::to_unicode_lower(context.pin->summary);
  if (base::is_unicode_blank(work)) return true;
  const auto work_words = intent_words(work);
  const std::set<std::string, std::less<>> work_set(work_words.begin(), work_words.end());
  for (const std::string& word : intent_words(message))
    if (work_set.contains(word) && is_significant_word(word)) return true;
  return contains_any(work, kBrowsingWords) && contains_any(message, kFileWords);
}

UserIntent classify_intent_rules(std::string_view text, const IntentContext& context) {
  if (is_new_topic_request(text)) return UserIntent::ExplicitNewTopic;
  if ((context.phase == WorkPhase::Detour || context.pin) && is_resume_request(text)) return UserIntent::ResumeWork;
  const std::string lower = base::to_unicode_lower(text);
  if (contains_any(lower, kPausePhrases) || lower == "pause") return UserIntent::PauseWork;
  if (contains_any(lower, kUrgentPhrases)) return UserIntent::UrgentInterrupt;
  // Only the first soft-interrupt phrase found is judged, by the length of the message.
  for (std::string_view phrase : kSoftInterruptPhrases) {
    if (!contains(lower, phrase)) continue;
    if (base::count_chars(lower) < 25) return UserIntent::UrgentInterrupt;
    break;
  }
  const bool busy = context.phase != WorkPhase::None || context.has_active_tasks;
  if (is_small_talk(text)) return casual_intent(context);
  const bool casual = contains_any(lower, kCasualPhrases) ||
                      ((contains(lower, "怎么样") || contains(lower, "最近如何")) && base::count_chars(lower) <= 16);
  if (casual && !is_work_request(text) && !is_resume_request(text)) return casual_intent(context);
  if (is_explanatory_question(text)) return busy ? UserIntent::ConsultationDetour : UserIntent::Consultation;
  if (is_work_request(text)) return UserIntent::WorkContinue;
  switch (context.phase) {
    case WorkPhase::Detour: return mentions_that_and_continue(text) ? UserIntent::ResumeWork : UserIntent::General;
    case WorkPhase::Active:
      if (relates_to_current_work(text, context) || base::count_chars(text) < 29) return UserIntent::General;
      return UserIntent::ConsultationDetour;
    case WorkPhase::None: break;
  }
  return UserIntent::General;
}

IntentVerdict classify_intent_with_confidence(std::string_view text, const IntentContext& context) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return {UserIntent::General, std::nullopt, 1.0f};
  // A second request after a connector wins when it interrupts, resumes, pauses or asks for work.
  for (std::string_view connector : kConnectors) {
    const auto at = trimmed.find(connector);
    if (at == std::string_view::npos) continue;
    const std::string_view rest = base::trim_unicode_space(trimmed.substr(at + connector.size()));
    if (rest.empty()) continue;
    const UserIntent intent = classify_intent_rules(rest, context);
    if (intent == UserIntent::UrgentInterrupt || intent == UserIntent::ResumeWork || intent == UserIntent::PauseWork ||
        intent == UserIntent::WorkContinue)
      return {intent, std::nullopt, 0.88f};
  }
  const UserIntent intent = classify_intent_rules(trimmed, context);
  return {intent, std::nullopt, rule_confidence(intent, trimmed, context)};
}

bool intent_hint_worthy(std::string_view text, UserIntent intent) {
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (base::count_chars(trimmed) < 4) return false;
  const std::string lower = base::to_unicode_lower(trimmed);
  constexpr std::array<std::string_view, 6> kGreetings{"hello", "hi", "hey", "你好", "在吗", "哈喽"};
  if (std::ranges::any_of(kGreetings, [&](std::string_view greeting) { return lower.starts_with(greeting); }))
    return false;
  return intent != UserIntent::CasualDetour || base::count_chars(text) > 11;
}

}  // namespace zelt::ingress
