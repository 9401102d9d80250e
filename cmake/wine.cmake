# SPDX-License-Identifier: GPL-3.0-or-later
# Programs built for Windows run here under Wine, in a prefix of their own inside the build
# folder, so that the caller's own Wine setup is neither used nor touched. Their environment is
# the same whoever runs them:
# - a UTF-8 locale, because Wine maps Windows file names to Linux ones through the locale's
#   character set, and the tests' Cyrillic names need it (C.UTF-8 is always there): set here for
#   every Wine, its server and its sessions among them, so that a run from a bare environment
#   (no LANG at all, where Wine finds no file by a Cyrillic name) passes as any other;
# - no display: what runs this way needs none, and the caller's stays unused;
# - nothing left outside the build folder: Wine's server keeps its socket folder in TMPDIR, here
#   one of the build folder's, and Wine's menu builder, which would write the start menu and
#   file types of what is installed into the caller's home folder, is off.
# A program is started through tests/wine/run-program, which starts it once more where Wine ended
# it before it wrote anything.
find_program(TARVEX_WINE64 NAMES wine64 PATHS /usr/lib/wine REQUIRED)
find_program(TARVEX_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(TARVEX_WINE_TMPDIR ${CMAKE_BINARY_DIR}/wine-tmp)
file(MAKE_DIRECTORY ${TARVEX_WINE_TMPDIR})
set(TARVEX_WINE_ENVIRONMENT LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG=-all
    WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe= TMPDIR=${TARVEX_WINE_TMPDIR})
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env --unset=DISPLAY WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
    ${TARVEX_WINE_ENVIRONMENT}
    ${CMAKE_SOURCE_DIR}/tests/wine/run-program ${TARVEX_WINE64})
