// Whether tools other than the shell must run inside a container, `task.non_shell_container`:
// decided from the terminal backend, always, or never.
#pragma once

#include "base/record/record.hpp"

namespace zelt::config {

enum class NonShellContainerMode { Auto, On, Off };

constexpr auto record_words(record::of<NonShellContainerMode>) {
  return record::words<NonShellContainerMode>("NonShellContainerMode", "auto", "on", "off");
}

}  // namespace zelt::config
