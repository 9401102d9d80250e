# SPDX-License-Identifier: GPL-3.0-or-later
# The icon, version and manifest of a program built for Windows, and no symbols in it.
#   tarvex_add_windows_resources(TARGET NAME DESCRIPTION)
function(tarvex_add_windows_resources target name description)
  set(TARVEX_PROGRAM_NAME ${name})
  set(TARVEX_PROGRAM_DESCRIPTION ${description})
  set(TARVEX_ICON_FILE ${PROJECT_SOURCE_DIR}/ui/icons/tarvex.ico)
  set(TARVEX_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${name}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.manifest.in ${TARVEX_MANIFEST_FILE} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/program.rc.in ${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc APPEND PROPERTY OBJECT_DEPENDS
               ${TARVEX_MANIFEST_FILE} ${TARVEX_ICON_FILE})
  if(MINGW)
    # One file that stands alone: no symbols, and no runtime DLLs (-static, in the toolchain).
    target_link_options(${target} PRIVATE -s)
  endif()
endfunction()
