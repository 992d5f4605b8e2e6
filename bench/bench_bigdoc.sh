#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The large-document benchmark: ztd's commands on the "gigabyte" document
# (bench/zt_docgen.cpp) at the given page counts, each with its wall time
# and peak memory (resident set, /usr/bin/time), next to the machine's
# limits measured in the same run (zt_rawlimits, cp and sync).
#
#   bench/bench_bigdoc.sh BUILD_DIR WORK_DIR [PAGES...] [--ztd OTHER_ZTD]
#
# Documents are generated into WORK_DIR once and kept there (they are large:
# about 650 MB at 100,000 pages); remove WORK_DIR afterwards. With --ztd the
# commands run with that ztd instead (an older build, for "before" figures).
# Prints one Markdown table per document.
set -euo pipefail
B="$1"; W="$2"; shift 2
ZTD="$B/tools/ztd/ztd"
PAGES=()
while [ $# -gt 0 ]; do
  case "$1" in
    --ztd) ZTD="$2"; shift 2 ;;
    *) PAGES+=("$1"); shift ;;
  esac
done
[ ${#PAGES[@]} -gt 0 ] || PAGES=(100000)
RUNS="${ZT_BENCH_RUNS:-3}"
mkdir -p "$W"

# Median wall time and the largest peak memory of RUNS runs of a command;
# `prepare` (a shell snippet) runs before each run, untimed.
measure() {
  local prepare="$1"; shift
  local times=() peak=0
  for _ in $(seq "$RUNS"); do
    eval "$prepare"
    /usr/bin/time -f "%e %M" -o "$W/time.txt" "$@" >"$W/out.txt" 2>"$W/err.txt" || {
      echo "FAILED: $*" >&2; cat "$W/err.txt" >&2; }
    read -r t m <"$W/time.txt"
    times+=("$t")
    [ "$m" -gt "$peak" ] && peak="$m"
  done
  local median
  median="$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (RUNS + 1) / 2 ))p")"
  echo "$median $((peak / 1024))"
}

for pages in "${PAGES[@]}"; do
  D="$W/big-$pages.ztd"
  [ -f "$D" ] || "$B/bench/zt_docgen" "$D" "$pages" >/dev/null
  size_mb=$(( $(stat -L -c %s "$D") / 1000000 ))
  declare -A L=()
  while read -r k v; do L[$k]="$v"; done < <("$B/bench/zt_rawlimits" "$D")
  read -r cp_s _ < <(measure "rm -f '$W/copy.ztd'" sh -c "cp '$D' '$W/copy.ztd' && sync '$W/copy.ztd'")
  page="/Seite%20$(( pages / 2 + 1 ))/Seite%20$(( pages / 2 + 2 ))"
  echo "Document: $pages pages, $size_mb MB on disk, body ${L[body_bytes]} bytes in ${L[chunks]} chunks."
  echo "Limits of this run: inflate of the newest body ${L[inflate]} s (two threads; zlib on one thread ${L[inflate_zlib]} s),"
  echo "inflate + SHA-1 of every stored chunk ${L[inflate_sha1]} s, inflate + RTF to text ${L[inflate_text]} s (two threads),"
  echo "cp + sync of the file $cp_s s."
  echo
  echo "| command | seconds | peak MB | limit | ratio |"
  echo "|---|---|---|---|---|"
  row() { # name limit-name limit-seconds prepare command...
    local name="$1" lname="$2" lim="$3" prep="$4"; shift 4
    read -r s m < <(measure "$prep" "$@")
    local ratio="-"
    [ "$lim" != "-" ] && ratio="$(awk -v a="$s" -v b="$lim" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    echo "| $name | $s | $m | $lname | $ratio |"
  }
  row "\`ztd ls\` (open)" "inflate" "${L[inflate]}" ":" "$ZTD" ls "$D"
  row "\`ztd cat\` of one page" "-" "-" ":" "$ZTD" cat "$D" "$page"
  row "edit one page + save (\`ztd replace --page\`)" "cp + sync" "$cp_s" "cp '$D' '$W/edit.ztd'" \
    "$ZTD" replace "$W/edit.ztd" Projekt Vorhaben "$page" --page
  row "\`ztd search\` (absent word)" "inflate + text" "${L[inflate_text]}" ":" "$ZTD" search "$D" Zzyzxq
  row "\`ztd verify\`" "inflate + SHA-1" "${L[inflate_sha1]}" ":" "$ZTD" verify "$D"
  if [ "${ZT_BENCH_EXPORTS:-1}" = 1 ]; then
    row "\`ztd export --zip\`" "-" "-" "rm -f '$W/out.zip'" "$ZTD" export "$D" --zip "$W/out.zip"
    row "\`ztd export --dir\`" "-" "-" "rm -rf '$W/outdir'" "$ZTD" export "$D" --dir "$W/outdir"
  fi
  rm -rf "$W/out.zip" "$W/outdir" "$W/edit.ztd" "$W/copy.ztd"
  echo
done
