# Writes the web console's assets into one generated header of string constants, so the program
# reads no file at run time. Run as a build step:
#   cmake -DASSET_DIR=<folder> -DOUTPUT=<header> -P embed_console_assets.cmake
# The page shell is cut at its seven insertion points into eight pieces, after the CDN files'
# digests (cdn_files.txt) are written into it; the stylesheet and both scripts get CR LF line ends;
# the logo is kept as its PNG bytes. Every byte is written as a \x escape, so no asset text needs
# quoting rules of its own.

# Sets `out_var` to a C++ string string view holding the bytes of `file`.
function(zelt_console_literal file out_var)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  set(${out_var} "std::string_view{\"${escaped}\", ${size}}" PARENT_SCOPE)
endfunction()

set(work ${OUTPUT}.parts)
file(MAKE_DIRECTORY ${work})

# The digests by name.
file(STRINGS ${ASSET_DIR}/cdn_files.txt cdn_lines REGEX "^[a-z_]+ ")
file(READ ${ASSET_DIR}/shell.html shell)
foreach(line IN LISTS cdn_lines)
  string(REGEX MATCH "^([a-z_]+) .* (sha384-[A-Za-z0-9+/=]+)$" matched "${line}")
  if(NOT matched)
    message(FATAL_ERROR "cdn_files.txt: unreadable line: ${line}")
  endif()
  string(REPLACE "{{sri:${CMAKE_MATCH_1}}}" "${CMAKE_MATCH_2}" shell "${shell}")
endforeach()
if(shell MATCHES "{{sri:")
  message(FATAL_ERROR "shell.html names a CDN file that cdn_files.txt does not list")
endif()

# The eight pieces around the seven insertion points, which must stand once each, in this order.
set(markers @@CSP@@ @@STYLE@@ @@LOGO@@ @@ADDRESS@@ @@PORT@@ @@STRINGS@@ @@APP@@)
set(pieces "")
set(rest "${shell}")
set(index 0)
foreach(marker IN LISTS markers)
  string(FIND "${rest}" "${marker}" at)
  if(at LESS 0)
    message(FATAL_ERROR "shell.html lacks the insertion point ${marker} (or it is out of order)")
  endif()
  string(SUBSTRING "${rest}" 0 ${at} piece)
  string(LENGTH "${marker}" marker_length)
  math(EXPR after "${at} + ${marker_length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)
  file(WRITE ${work}/shell_${index}.txt "${piece}")
  math(EXPR index "${index} + 1")
endforeach()
foreach(marker IN LISTS markers)
  string(FIND "${rest}" "${marker}" again)
  if(again GREATER_EQUAL 0)
    message(FATAL_ERROR "shell.html holds the insertion point ${marker} twice")
  endif()
endforeach()
file(WRITE ${work}/shell_7.txt "${rest}")

# CR LF line ends for the stylesheet and the scripts, whatever the checkout has.
foreach(name console.css strings.js app.js)
  file(READ ${ASSET_DIR}/${name} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${work}/${name} "${text}")
endforeach()

set(header "// Generated from ai-core/ai/web_console/page/assets/ by cmake/embed_console_assets.cmake; edit those files.\n")
string(APPEND header "#pragma once\n\n#include <array>\n#include <string_view>\n\nnamespace zelt::web_console::console_assets {\n\n")
string(APPEND header "inline constexpr std::array<std::string_view, 8> kShellPieces = {\n")
foreach(i RANGE 0 7)
  zelt_console_literal(${work}/shell_${i}.txt literal)
  string(APPEND header "    ${literal},\n")
endforeach()
string(APPEND header "};\n")
foreach(pair "kStylesheet;console.css" "kStringTable;strings.js" "kApplication;app.js")
  list(GET pair 0 constant)
  list(GET pair 1 name)
  zelt_console_literal(${work}/${name} literal)
  string(APPEND header "inline constexpr std::string_view ${constant} = ${literal};\n")
endforeach()
zelt_console_literal(${ASSET_DIR}/logo.png literal)
string(APPEND header "inline constexpr std::string_view kLogoPng = ${literal};\n")
string(APPEND header "\n}  // namespace zelt::web_console::console_assets\n")

file(WRITE ${OUTPUT} "${header}")
