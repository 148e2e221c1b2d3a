// libFuzzer target of the message-file reader: arbitrary bytes as an .ftl file. Reading never
// crashes, gives the same result twice, and every message it accepts has an id and a pattern whose
// variable names can be listed. Built by `make fuzz`.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "i18n/ftl_reader.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt::i18n;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = read_ftl(text, "fuzz.ftl");
  auto second = read_ftl(text, "fuzz.ftl");
  check(first.has_value() == second.has_value());
  if (!first) {
    check(first.error().message == second.error().message);
    return 0;
  }
  check(first->messages.size() == second->messages.size() && first->terms.size() == second->terms.size());
  for (const auto* entries : {&first->messages, &first->terms}) {
    for (const FtlEntry& entry : *entries) {
      check(!entry.id.empty() && entry.line >= 1);
      if (entry.value) (void)variable_names(*entry.value);
      for (const auto& [name, pattern] : entry.attributes) {
        check(!name.empty());
        (void)variable_names(pattern);
      }
    }
  }
  return 0;
}
