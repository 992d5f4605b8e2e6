# SPDX-License-Identifier: GPL-3.0-or-later
# The build refuses an include that crosses the map: a checked target may
# include only its own folder and the folders of the targets it links
# (directly for the program's feature folders, with everything below them
# for the libraries, whose public dependencies are part of what they offer).
# The check runs before the target compiles and again whenever one of its
# files changes.

# The include root of a target: its folder below src/ with a slash.
function(zt_include_root target out)
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${dir}")
  set(${out} "${rel}/" PARENT_SCOPE)
endfunction()

# The zt_ libraries `target` links, with everything they link in turn.
function(zt_linked_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    foreach(l ${links})
      if(TARGET ${l} AND l MATCHES "^zt_" AND NOT l IN_LIST seen)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# zt_check_includes(TARGET t FOLDER dir UI part... LIBS lib... KNOWN root...):
# `dir` may include its own root, "ui/<part>/" for the parts named and the
# roots of LIBS and of what they link.
function(zt_check_includes)
  cmake_parse_arguments(C "" "TARGET;FOLDER" "UI;LIBS;KNOWN" ${ARGN})
  set(allowed "")
  file(RELATIVE_PATH own "${CMAKE_SOURCE_DIR}/src" "${C_FOLDER}")
  list(APPEND allowed "${own}/")
  foreach(part ${C_UI})
    list(APPEND allowed "ui/${part}/")
  endforeach()
  foreach(lib ${C_LIBS})
    if(TARGET ${lib})
      zt_linked_closure(${lib} closure)
      foreach(t ${lib} ${closure})
        if(NOT t MATCHES "^zt_ui")
          zt_include_root(${t} root)
          list(APPEND allowed "${root}")
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  file(GLOB files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${C_FOLDER}/*.h" "${C_FOLDER}/*.cpp")
  # Lists travel with "|" so that the command line keeps them whole.
  string(REPLACE ";" "|" allowed "${allowed}")
  string(REPLACE ";" "|" known "${C_KNOWN}")
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${C_TARGET}.includes-checked")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DTARGET=${C_TARGET}" "-DDIR=${C_FOLDER}" "-DALLOWED=${allowed}"
            "-DKNOWN=${known}" "-DSTAMP=${stamp}" "-DSOURCE_ROOT=${CMAKE_SOURCE_DIR}"
            -P "${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake"
    DEPENDS ${files} "${CMAKE_SOURCE_DIR}/cmake/check_includes.cmake"
    COMMENT "Checking the includes of ${C_TARGET}" VERBATIM)
  add_custom_target(${C_TARGET}_includes DEPENDS "${stamp}")
  add_dependencies(${C_TARGET} ${C_TARGET}_includes)
endfunction()
