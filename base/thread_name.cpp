#include "base/thread_name.hpp"

#include <pthread.h>

#include <string>

#include "base/text_truncate.hpp"

namespace zelt::base {

std::string_view thread_name_within_limit(std::string_view name) { return prefix_bytes(name, kThreadNameBytes); }

void name_this_thread(std::string_view name) {
  const std::string cut(thread_name_within_limit(name));
  pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace zelt::base
