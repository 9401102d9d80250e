# SPDX-License-Identifier: GPL-3.0-or-later
# The notices of what the programs link from others, written at build time from the linker's
# own account of every archive member and object it took (a map file per program), so that they
# follow what is really linked.
#   tarvex_keep_link_map(TARGET)
#   tarvex_add_third_party_notices(OUTPUT TITLE TARGET...)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(tarvex_keep_link_map target)
  target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.map")
endfunction()

function(tarvex_add_third_party_notices output title)
  set(maps)
  foreach(target IN LISTS ARGN)
    list(APPEND maps $<TARGET_FILE:${target}>.map)
  endforeach()
  set(qt_attribution)
  set(qt_users)
  if(TARVEX_QT_WINDOWS)
    set(qt_attribution --qt-attribution ${TARVEX_QT_WINDOWS}/attribution)
    set(qt_users ${TARVEX_QT_WINDOWS}/attribution/users.tsv)
  endif()
  set(ffmpeg)
  if(TARVEX_FFMPEG_WINDOWS)
    set(ffmpeg --ffmpeg ${TARVEX_FFMPEG_WINDOWS})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/third-party-notices
            --output ${output} --title ${title} --own ${CMAKE_BINARY_DIR} ${qt_attribution} ${ffmpeg}
            ${maps}
    DEPENDS ${ARGN} ${PROJECT_SOURCE_DIR}/tools/third-party-notices ${qt_users}
    COMMENT "Writing the third-party notices of ${ARGN}"
    VERBATIM)
  add_custom_target(tarvex_third_party_notices ALL DEPENDS ${output})
endfunction()
