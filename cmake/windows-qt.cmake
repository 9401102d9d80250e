# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiles the whole program for 64-bit Windows: MinGW-w64 (mingw-w64-x86_64.cmake) with a
# static Qt and a static FFmpeg for Windows, which tools/build-qt-windows and
# tools/build-ffmpeg-windows build from Debian's source on the first configure and keep in a
# cache folder for every later one.
#
# Asked at every configure, once: a change to how Qt is built then reaches existing build folders
# too, and a Qt found in the cache costs a fraction of a second. The checks that CMake compiles
# read this file again, and are handed the answer.
get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
get_property(qt_asked GLOBAL PROPERTY TARVEX_QT_WINDOWS_ASKED)
if(NOT in_try_compile AND NOT qt_asked)
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../tools/build-qt-windows"
    OUTPUT_VARIABLE qt_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE qt_result)
  if(NOT qt_result EQUAL 0)
    message(FATAL_ERROR "Qt for Windows could not be built (tools/build-qt-windows, above)")
  endif()
  set(TARVEX_QT_WINDOWS "${qt_prefix}" CACHE PATH "Qt for Windows, as built by tools/build-qt-windows" FORCE)
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../tools/build-ffmpeg-windows"
    OUTPUT_VARIABLE ffmpeg_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE ffmpeg_result)
  if(NOT ffmpeg_result EQUAL 0)
    message(FATAL_ERROR "FFmpeg for Windows could not be built (tools/build-ffmpeg-windows, above)")
  endif()
  set(TARVEX_FFMPEG_WINDOWS "${ffmpeg_prefix}" CACHE PATH "FFmpeg for Windows, as built by tools/build-ffmpeg-windows" FORCE)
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
