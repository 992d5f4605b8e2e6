# SPDX-License-Identifier: GPL-3.0-or-later
# Refuses an include that crosses the map: run as
#   cmake -DTARGET=name -DDIR=folder -DALLOWED="root|root..." -DKNOWN="root|..."
#         -DSTAMP=file -P check_includes.cmake
# Every quoted include of a source or header in DIR (not below it) whose path
# starts with a known root ("ui/text/", "core/", "text/qt/", ...) must name
# one of ALLOWED; KNOWN lists every root the rule knows. Other includes
# (Qt, the system, tests' support files) are not looked at.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" ALLOWED "${ALLOWED}")
string(REPLACE "|" ";" KNOWN "${KNOWN}")
file(GLOB sources LIST_DIRECTORIES false "${DIR}/*.h" "${DIR}/*.cpp")
set(failures "")
foreach(source ${sources})
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*$" "\\1" path "${line}")
    # The longest known root the path starts with.
    set(root "")
    foreach(known ${KNOWN})
      string(LENGTH "${known}" n)
      string(SUBSTRING "${path}" 0 ${n} head)
      string(LENGTH "${root}" have)
      if(head STREQUAL known AND n GREATER have)
        set(root "${known}")
      endif()
    endforeach()
    if(root STREQUAL "" OR root IN_LIST ALLOWED)
      continue()
    endif()
    file(RELATIVE_PATH shown "${SOURCE_ROOT}" "${source}")
    string(APPEND failures "  ${shown}: #include \"${path}\" (${TARGET} does not build on ${root})\n")
  endforeach()
endforeach()
if(failures)
  string(REPLACE ";" " " allowed "${ALLOWED}")
  message(FATAL_ERROR "Include across the map of docs/ARCHITECTURE.md:\n${failures}"
                      "${TARGET} may include: ${allowed}\n"
                      "Declare the dependency in its CMakeLists.txt if it belongs there.")
endif()
file(WRITE "${STAMP}" "")
