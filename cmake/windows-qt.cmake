# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles the whole program for 64-bit Windows: MinGW-w64 (mingw-w64-x86_64.cmake) with a
# static Qt and a static FFmpeg for Windows, which tools/build-qt-windows and
# tools/build-ffmpeg-windows build from Debian's source on the first configure and keep in a
# cache folder for every later one.
#
# Asked at every configure, once: a change to how Qt is built then reaches existing build folders
# too, and a Qt found in the cache costs a fraction of a second. The checks that CMake compiles
# read this file again, and are handed the answer.
# Runs tools/TOOL, which prints the folder of what it built (or found built), into VARIABLE.
function(tarvex_built_for_windows tool variable what)
  execute_process(
    COMMAND "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/${tool}"
    OUTPUT_VARIABLE prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} for Windows could not be built (tools/${tool}, above)")
  endif()
  set(${variable} "${prefix}" CACHE PATH "${what} for Windows, as built by tools/${tool}" FORCE)
endfunction()

get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(qt_asked GLOBAL PROPERTY TARVEX_QT_WINDOWS_ASKED)
if(NOT in_try_compile AND NOT qt_asked)
  tarvex_built_for_windows(build-qt-windows TARVEX_QT_WINDOWS Qt)
  tarvex_built_for_windows(build-ffmpeg-windows TARVEX_FFMPEG_WINDOWS FFmpeg)
  set_property(GLOBAL PROPERTY TARVEX_QT_WINDOWS_ASKED TRUE)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVEX_QT_WINDOWS TARVEX_FFMPEG_WINDOWS)

# A build folder that found another Qt build before (its options or the compiler changed since)
# must not keep linking it: Qt's package folders, cached by find_package, follow this one.
get_cmake_property(cached_variables CACHE_VARIABLES)
foreach(variable IN LISTS cached_variables)
  if(variable MATCHES "^Qt6.*_DIR$")
    string(FIND "${${variable}}" "${TARVEX_QT_WINDOWS}/" at)
    if(NOT at EQUAL 0)
      unset(${variable} CACHE)
    endif()
  endif()
endforeach()

set(QT_CHAINLOAD_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
include("${TARVEX_QT_WINDOWS}/lib/cmake/Qt6/qt.toolchain.cmake")
