# Compiles the configured varnock.rc with the MinGW cross windres, converts the result back to
# text and checks the icon group, the version record and the manifest made it in.
# -DRC=... -DOUT_DIR=... -DVERSION=a.b.c.d -DSIZES=16,24,...
include("${CMAKE_CURRENT_LIST_DIR}/common.cmake")
read_sizes()

require_program(windres x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64)
# No MinGW gcc here: windres preprocesses with the host's cpp. -undef drops predefined
# macros such as "unix" that would otherwise rewrite tokens in the .rc.
require_program(cpp cpp cpp)
set(pp --preprocessor=${cpp} --preprocessor-arg=-undef --preprocessor-arg=-xc
       --preprocessor-arg=-DRC_INVOKED)

file(REMOVE_RECURSE "${OUT_DIR}")
file(MAKE_DIRECTORY "${OUT_DIR}")
# COFF object as a MinGW link consumes it, and .res to read back.
run(ignored "${windres}" ${pp} -F pe-x86-64 -O coff -i "${RC}" -o "${OUT_DIR}/varnock.rc.obj")
run(ignored "${windres}" ${pp} -O res -i "${RC}" -o "${OUT_DIR}/varnock.res")
run(text "${windres}" -J res -O rc -i "${OUT_DIR}/varnock.res")
file(WRITE "${OUT_DIR}/varnock.decompiled.rc" "${text}")

# Icon group named MAINICON holding every size of the .ico.
string(REGEX MATCH "\"MAINICON\" 14 /\\* RT_GROUP_ICON \\*/[^\n]*\nBEGIN\n[^\n]*Has ([0-9]+) elements" group "${text}")
if(NOT group)
    message(FATAL_ERROR "no RT_GROUP_ICON named MAINICON in the compiled resources")
endif()
expect_equal("${CMAKE_MATCH_1}" "${size_count}" "images in the MAINICON group")

string(REPLACE "." ", " version_commas "${VERSION}")
expect_contains("${text}" "1 VERSIONINFO\n FILEVERSION ${version_commas}\n PRODUCTVERSION ${version_commas}\n"
    "VERSIONINFO numbers")
foreach(pair
        "FileDescription|Varnock"
        "FileVersion|${VERSION}"
        "InternalName|varnock"
        "OriginalFilename|varnock.exe"
        "ProductName|Varnock"
        "ProductVersion|${VERSION}")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 key)
    list(GET pair 1 value)
    expect_contains("${text}" "VALUE \"${key}\", \"${value}\"\n" "StringFileInfo ${key}")
endforeach()
expect_contains("${text}" "VALUE \"Translation\", 0x409, 1200" "VarFileInfo translation")

# Resource 1 of type RT_MANIFEST (24), with the manifest's content.
string(FIND "${text}" "\n1 24 /* RT_MANIFEST */" manifest_at)
if(manifest_at EQUAL -1)
    message(FATAL_ERROR "no RT_MANIFEST resource with id 1 in the compiled resources")
endif()
string(SUBSTRING "${text}" ${manifest_at} -1 manifest_text)
expect_contains("${manifest_text}" "PerMonitorV2" "embedded manifest")
expect_contains("${manifest_text}" "Microsoft.Windows.Common-Controls" "embedded manifest")
