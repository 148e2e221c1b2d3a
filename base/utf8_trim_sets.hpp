// The two character sets trimmed from the ends of words in incoming messages and slash commands,
// each together with Unicode white space (is_unicode_space in utf8.hpp). Pure; any thread.
#pragma once

#include <string_view>

namespace zelt::base {

// The quote and bracket marks trimmed from around a quoted word: ` " ' “ ” ‘ ’ 《 》 ( ) （ ） [ ] 【 】.
inline constexpr std::u32string_view kQuoteMarkChars = U"`\"'“”‘’《》()（）[]【】";
// The punctuation trimmed from the ends of a word: ， 。 ； ！ ？ 、 , . ! ? ; : ：.
inline constexpr std::u32string_view kTrimPunctuationChars = U"，。；！？、,.!?;:：";

// Whether `code_point` is Unicode white space or one of kQuoteMarkChars.
bool is_quote_or_space(char32_t code_point);
// Whether `code_point` is Unicode white space or one of kTrimPunctuationChars.
bool is_punct_or_space(char32_t code_point);

}  // namespace zelt::base
