# SPDX-License-Identifier: GPL-3.0-or-later
# The manual check finds what it must: a missing page, a wrong anchor, a
# missing picture, a page nobody links to; and it accepts anchors of
# headings with umlauts, "&" and dashes, also the second of two equal ones.
execute_process(COMMAND ${TOOL} check ${DIR} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected
"a.md:5: no file kein-bild.png
a.md:7: no heading for #nirgends
index.md:4: no page fehlt.md
index.md:5: no heading for a.md#gibt-es-nicht
waise.md:1: not reachable from index.md
")
if(rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "zt-manual check (exit ${rc}) said:\n${out}${err}\nexpected:\n${expected}")
endif()
