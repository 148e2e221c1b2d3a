#include "ai/session/task_continuation_texts.hpp"

namespace zelt::session {

std::string with_digest_path(std::string_view text, std::string_view digest_path) {
  std::string out(text);
  for (std::size_t at = out.find(kDefaultDigestPath); at != std::string::npos;
       at = out.find(kDefaultDigestPath, at + digest_path.size()))
    out.replace(at, kDefaultDigestPath.size(), digest_path);
  return out;
}

}  // namespace zelt::session
