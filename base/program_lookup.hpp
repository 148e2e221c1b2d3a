// Program lookup: turns a program name as a tool call, a configuration entry or the system itself
// writes it (node, git, pwsh) into the full path of an executable file. The folders of PATH come
// first, then a fixed list of folders where common developer tools install themselves (so they are
// found when a service's PATH lacks them), and for Rscript, java/javac and node the places their
// installers and version managers use. Every process the system starts is resolved here first.
//
// Nothing is cached: every call reads the environment, the current folder and the file system
// again, so a tool installed while the system runs is found by the next call. Any thread may call
// these functions; none reports an error, the outcome is found or not found.
//
// A program is never taken from a folder given relative to the current folder (an empty or
// relative PATH entry, a tool folder built from an empty variable): the current folder is often an
// untrusted project, and a program planted there must not run in place of the real one.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelt::base {

// What a lookup reads. The system's own is built afresh for every call; tests build their own.
struct LookupEnvironment {
  // The raw value of an environment variable; nothing when it is unset.
  std::function<std::optional<std::string>(std::string_view name)> variable;
  // The folder that relative program paths are joined to; nothing when it can't be read.
  std::optional<std::filesystem::path> current_folder;
  // The fixed tool folders (/usr/local/bin, /opt/..., /usr/lib/jvm) are looked for below this.
  std::filesystem::path system_root = "/";
  // The R install folders the operating system knows of (see platform/r_install_folders.hpp).
  std::function<std::vector<std::filesystem::path>()> r_install_folders;
};

// The process's own environment variables, current folder, file system and R install folders.
LookupEnvironment system_lookup_environment();

// The full path of the executable file that `name` names, or nothing:
// 1. white space around the name is ignored; an empty name finds nothing;
// 2. a name holding "/" or "\" is a path (a relative one is joined to the current folder) and is
//    taken when it is an executable file; nothing is searched;
// 3. otherwise the folders of PATH are searched (see search_path_folders), then, when that finds
//    nothing, the tool folders (see tool_folders);
// 4. when that finds nothing either, a name whose stem is "rscript" (ASCII case ignored) gets the
//    Rscript lookup, "java" or "javac" the Java lookup, "node" the Node lookup; the special
//    lookup's outcome is final:
//    - Rscript: "Rscript" in $R_HOME/bin (then bin/x64, bin/i386), else in the R install folders
//      the system knows of, then in the R-<version> folders of /opt and /usr/local (greatest first);
//    - java, javac: the name as given in $JAVA_HOME/bin, else in the JDK folders of /usr/lib/jvm,
//      /usr/java, /opt/java, /opt and $HOME/.jdks (sub-folders whose lower-cased name starts with
//      "jdk" or "jre" or contains "temurin", "openjdk", "graalvm" or "zulu"; greatest first);
//    - node: "node" in the versions of nvm ($NVM_DIR, else ~/.nvm: versions/node/<version>/bin in
//      name order), in fnm's default alias ($FNM_DIR, else ~/.local/share/fnm) and in Volta's bin
//      ($VOLTA_HOME, else ~/.volta).
std::optional<std::string> augmented_path(std::string_view name,
                                          const LookupEnvironment& env = system_lookup_environment());

// True exactly when augmented_path finds `name`.
bool command_exists(std::string_view name, const LookupEnvironment& env = system_lookup_environment());

// The file names tried for `name` in each folder, in order. A name with an extension (text after
// the last dot of its last component, the dot not in first place) is its only candidate. Otherwise
// the extensions of PATHEXT (split at ";", trimmed, empty ones skipped, case kept) are appended
// in order, and when PATHEXT is set but holds no extension the name plus ".EXE" is the only one.
// Linux programs carry no extension, so with PATHEXT unset the candidate is the bare name.
std::vector<std::string> program_candidates(std::string_view name,
                                            const LookupEnvironment& env = system_lookup_environment());

// For the first folder of `dirs`, in order, that holds one of `name`'s candidates as an executable
// file: the path of that file (candidates tried in their order within each folder); else nothing.
// Relative folders are skipped.
std::optional<std::string> find_in_dirs(std::string_view name,
                                        std::span<const std::filesystem::path> dirs,
                                        const LookupEnvironment& env = system_lookup_environment());

// find_in_dirs for a single folder, or nothing for none.
std::optional<std::string> find_in_dir(std::string_view name,
                                       const std::optional<std::filesystem::path>& dir,
                                       const LookupEnvironment& env = system_lookup_environment());

// The folders of a PATH value, in order: entries are separated by ":"; empty and relative entries
// are dropped (see the file comment). Duplicates are kept.
std::vector<std::filesystem::path> search_path_folders(std::string_view path_value);

// The well-known tool folders that exist, in search order:
// 1. the user's own: $HOME/.cargo/bin, $HOME/.local/bin, $HOME/bin, $HOME/.pyenv/shims;
// 2. the system's: /usr/local/sbin, /usr/local/bin, /usr/sbin, /usr/bin, /sbin, /bin, /snap/bin,
//    /home/linuxbrew/.linuxbrew/bin;
// 3. TeX Live: $TEXLIVE_ROOT/bin/<arch>, then <release>/bin/<arch> for each release folder under
//    /usr/local/texlive, in name order.
std::vector<std::filesystem::path> tool_folders(const LookupEnvironment& env = system_lookup_environment());

// PATH followed by the tool folders it lacks, ":"-separated: the search path to hand to a child so
// that the programs it starts in turn are found the same way.
std::string augmented_search_path(const LookupEnvironment& env = system_lookup_environment());

}  // namespace zelt::base
