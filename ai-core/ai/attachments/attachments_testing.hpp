// Test helpers of the attachment tests: outside programs and a stand-in MarkItDown package
// written into a temporary folder, and PDF files made by Ghostscript from a PostScript page.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "base/file_bytes.hpp"
#include "base/process.hpp"
#include "base/process_command.hpp"

namespace zelt::attachments::testing {

namespace fs = std::filesystem;

inline void write_text(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// An executable script `name` in `folder`.
inline void write_program(const fs::path& folder, std::string_view name, std::string_view script) {
  write_text(folder / name, script);
  fs::permissions(folder / name, fs::perms::owner_all);
}

// A stand-in `markitdown` package in `folder` (for PYTHONPATH): importing it touches
// `folder/imported`, and running it as a module runs `main` (Python, with sys and os imported).
inline void write_markitdown_stub(const fs::path& folder, std::string_view main) {
  write_text(folder / "markitdown" / "__init__.py",
             "import os\nopen(os.path.join(os.path.dirname(os.path.dirname(__file__)), 'imported'), 'a').close()\n");
  write_text(folder / "markitdown" / "__main__.py",
             "import sys, os, time, subprocess\nif sys.argv[1:] == ['--version']:\n    print('0.0.1')\n    sys.exit(0)\n" +
                 std::string(main) + "\n");
}

// A one-page PDF made by ps2pdf: with `text`, a page with that line of text; without, a page
// holding only a filled square (what a scanned page without a text layer looks like).
inline fs::path make_pdf(const fs::path& folder, std::string_view name, std::string_view text) {
  const fs::path ps = folder / (std::string(name) + ".ps");
  std::string page = "%!PS\n";
  if (text.empty())
    page += "newpath 100 100 moveto 300 100 lineto 300 300 lineto 100 300 lineto closepath fill\n";
  else
    page += "/Helvetica findfont 24 scalefont setfont 72 700 moveto (" + std::string(text) + ") show\n";
  page += "showpage\n";
  write_text(ps, page);
  const fs::path pdf = folder / name;
  auto made = base::run_captured(base::hidden_command("ps2pdf").arg(ps.string()).arg(pdf.string()));
  EXPECT_TRUE(made && made->status.success()) << (made ? made->err : made.error().message);
  return pdf;
}

// Whether process `pid` still runs (a zombie counts as ended). Waits a little for a process just
// sent a kill to go.
inline bool process_runs(int pid) {
  for (int i = 0; i < 200; ++i) {
    auto stat = base::read_file_bytes(fs::path("/proc") / std::to_string(pid) / "stat");
    if (!stat || !*stat) return false;
    const auto close = (*stat)->rfind(')');
    if (close != std::string::npos && close + 2 < (*stat)->size() && (**stat)[close + 2] == 'Z') return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace zelt::attachments::testing
