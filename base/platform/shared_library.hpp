// Libraries that only a few commands need, opened on first use instead of linked, so that the
// start of the program pays only for what it runs. A user opens its library once (a function-local
// static) into a table of pointers to the functions it calls, and calls through the table; the
// library's headers give the types only.
#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace zelt::platform {

// What to open and what to tell the user when it is missing.
struct SharedLibraryInfo {
  std::string file;                         // a soname ("libcurl.so.4") or a path
  std::string feature;                      // what is missing without it: "HTTP support"
  std::string package;                      // the Debian package that ships `file`
  const char* override_variable = nullptr;  // names another file to open instead (tests), or none
  // What to do instead of installing `package`, for a library no Debian package ships ("place
  // libfoo.so.1 on the library path"), or none.
  const char* remedy = nullptr;
};

// One slot of a table and the library's name for what it points to: a function, or a variable
// the library exports (such as a global of its state).
struct SymbolSlot {
  template <class T>
  SymbolSlot(T*& slot, const char* symbol)
      : address(&slot), name(symbol), variable(!std::is_function_v<T>) {}

  void* address;  // of the pointer to fill
  const char* name;
  bool variable;
};

// An opened library; it is never closed, so tables bound from it stay valid for the whole process.
class SharedLibrary {
 public:
  // Opens `info.file` (or the file that `info.override_variable` names, when it is set and not
  // empty) with every symbol resolved now and none offered to other libraries. Fails with
  // "<feature> is not available: install the Debian package <package> (apt-get install <package>);
  // <the loader's reason>", or "<feature> is not available: <remedy>; <the loader's reason>" when
  // `info.remedy` is set. Any thread.
  static Result<SharedLibrary> open(const SharedLibraryInfo& info);

  // Fills every slot with the address of the library's symbol of that name (searching the
  // libraries it depends on too). A variable is the one the process already uses when the program
  // or a library linked to it holds its own copy (a test that links the library as well), else the
  // library's. Fails, naming the first symbol the library lacks, in the form of `open`'s error;
  // the slots are then partly filled and must not be used.
  Result<void> bind(std::span<const SymbolSlot> slots) const;
  Result<void> bind(std::initializer_list<SymbolSlot> slots) const {
    return bind(std::span<const SymbolSlot>(slots.begin(), slots.size()));
  }

  // The file that was opened (the override's, when one was set).
  const std::string& file() const { return info_.file; }

 private:
  SharedLibrary(void* handle, SharedLibraryInfo info) : handle_(handle), info_(std::move(info)) {}

  void* handle_;
  SharedLibraryInfo info_;
};

// Opens the library of `info` and fills a table of its functions, which then lives as long as the
// process, like the library; `slots_of(table)` gives each member's slot and symbol name. Fails
// as `SharedLibrary::open` and `bind` do. Call it once (a function-local static) per table.
template <class Table, class SlotsOf>
Result<const Table*> open_function_table(const SharedLibraryInfo& info, SlotsOf slots_of) {
  const auto library = SharedLibrary::open(info);
  if (!library) return std::unexpected(library.error());
  auto table = std::make_unique<Table>();
  const std::vector<SymbolSlot> slots = slots_of(*table);
  if (auto bound = library->bind(slots); !bound) return std::unexpected(bound.error());
  return table.release();
}

}  // namespace zelt::platform
