#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The systemd unit cmake installs (its template, with the program path of the
# built server in ExecStart): systemd-analyze verify finds nothing and
# systemd-analyze security rates its exposure below 3.0. Skips when
# systemd-analyze is not installed.
set -u
UNIT="$1"
SRV="$2"
if ! command -v systemd-analyze >/dev/null 2>&1; then echo "SKIP: systemd-analyze is not installed"; exit 0; fi
T="$(mktemp -d)"
trap 'rm -rf "$T"' EXIT
sed "s|^ExecStart=.*|ExecStart=$SRV|" "$UNIT" >"$T/zettrix-server.service"
fails=0
if ! out="$(systemd-analyze verify "$T/zettrix-server.service" 2>&1)" || [ -n "$out" ]; then
  echo "FAIL: systemd-analyze verify"; echo "$out"; fails=$((fails+1))
fi
level="$(systemd-analyze security --offline=yes "$T/zettrix-server.service" 2>/dev/null |
  sed -n 's/.*Overall exposure level for zettrix-server.service: \([0-9.]*\).*/\1/p')"
if [ -z "$level" ] || ! awk -v l="$level" 'BEGIN { exit !(l < 3.0) }'; then
  echo "FAIL: exposure level '$level' is not below 3.0"; fails=$((fails+1))
fi
grep -q '^Type=notify$' "$UNIT" || { echo "FAIL: not Type=notify"; fails=$((fails+1)); }
grep -q '^UMask=0077$' "$UNIT" || { echo "FAIL: no UMask=0077"; fails=$((fails+1)); }
echo "exposure $level"
exit $((fails > 0))
