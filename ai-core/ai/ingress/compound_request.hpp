// Splitting a message that packs two requests ("修复报错，顺便更新文档") into its two parts, so that
// each is labelled and handled as a message of its own. Purely textual: at most one cut, first at a
// connector word, else at a sentence mark, with length guards so that a short remainder stays with
// the message. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zelt::ingress {

// Zero parts (an empty or one-character message), one (the trimmed message) or two, each trimmed.
// Connectors ("顺便", "另外", …, "btw", "also,", "also ") are matched without ASCII case; the
// first one found after the start of the message with a head and a tail of 3 characters or more
// cuts it. Otherwise the first sentence mark ("。", "！", "!", "；", ";") with 6 characters on
// either side does, the head keeping the mark. Parts of fewer than 2 characters are dropped.
std::vector<std::string> split_compound_request(std::string_view text);

// Every request of a message that may pack more than two: each part of split_compound_request cut
// again the same way until none splits, in message order. Zero segments or one as above.
std::vector<std::string> split_message_segments(std::string_view text);

}  // namespace zelt::ingress
