#include "ai/config/prompt_language.hpp"

#include <atomic>

namespace zelt::config {
namespace {

// -1 while no choice was made, else the enumerator's value.
std::atomic<int> g_prompt_language{-1};

}  // namespace

PromptLanguage current_prompt_language() {
  const int chosen = g_prompt_language.load(std::memory_order_relaxed);
  return chosen < 0 ? PromptLanguage::Zh : static_cast<PromptLanguage>(chosen);
}

void set_current_prompt_language(std::optional<PromptLanguage> language) {
  g_prompt_language.store(language ? static_cast<int>(*language) : -1, std::memory_order_relaxed);
}

}  // namespace zelt::config
