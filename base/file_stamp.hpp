// What tells one state of a file on disk from another without reading it: its device, inode,
// length and its modification and change times. A write in place moves the times; a replacement
// by rename gives another inode; a copy that keeps the old modification time still moves the
// change time, which no program can set back. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace zelt::base {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;  // since the Unix epoch
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` (a link is followed); nothing when it cannot be examined.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Now on the wall clock, in nanoseconds since the Unix epoch: the moment a stamp is taken.
std::int64_t wall_clock_ns();

// Whether `stamp`, taken at `taken_ns` just before the file's content was read, vouches for that
// content while the file keeps the same stamp. File times advance in steps of the kernel's clock,
// so a second write within one step of the first can leave the times as they were: only times
// clearly older than the moment of the read prove that any later write shows as another stamp.
bool stamp_settled(const FileStamp& stamp, std::int64_t taken_ns);

}  // namespace zelt::base
