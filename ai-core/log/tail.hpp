// The last lines of a log file, for the `logs` command and the log-reading tool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace zelt::log {

// The last `n` lines of the UTF-8 text file at `path`, in file order, each without its line feed
// and without a carriage return before it. A last line without a line feed counts; a final line
// feed adds no empty line. Empty for a missing or unreadable file and for one that is not
// well-formed UTF-8. Any thread.
std::vector<std::string> tail_lines(const std::filesystem::path& path, std::size_t n);

}  // namespace zelt::log
