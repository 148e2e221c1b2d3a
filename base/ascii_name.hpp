// The characters of the plain identifiers the system names its own files and records with
// (ticket, topic and organisation ids, work-item ids, shell words): ASCII letters, digits, '-'
// and '_'.
#pragma once

namespace zelt::base {

constexpr bool is_ascii_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace zelt::base
