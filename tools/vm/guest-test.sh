#!/bin/bash
# Inside the emulated machine, started by /velto-init as /velto/guest-run.sh
# with the payload unpacked: /velto/env.sh names the source tree and the win32
# build tree, both at the paths they have on the host. Runs CTest over the
# build tree, every test of it except the host's own (labels vm and host), or
# the machine's share of them (VELTO_VM_TESTS), with the
# 32-bit prefix as every program's default; the tests that ask for it
# (VELTO_WINEARCH=win64) get the 64-bit one. Results go to $R.
R=${R:-/results}
. /velto/env.sh
export VELTO_WINE_TEMPLATES=/var/lib/velto-wine VELTO_WINEARCH=win32
say() { echo "VELTO $*" > /dev/console; }
seconds() { cut -d' ' -f1 /proc/uptime; }

say "kernel $(uname -r); cpus $(nproc); testing $VELTO_BUILD"
cd "$VELTO_BUILD"
# The times of the last run in the machine, if the host kept them: with them
# CTest starts the longest tests first.
if [ -f /velto/CTestCostData.txt ]; then
  mkdir -p Testing/Temporary; cp /velto/CTestCostData.txt Testing/Temporary/
fi
start=$(seconds)
# A test at once per 2 processors: an end-to-end run under emulation keeps two
# busy (the program, its wineserver and the display), and two such runs on two
# processors outlast the harness's own waits. Each finished test also goes to
# the console, for the host to follow.
jobs=$(( $(nproc) / 2 )); [ "$jobs" -ge 1 ] || jobs=1
ctest --test-dir "$VELTO_BUILD" -LE '^(vm|host)$' -j"$jobs" --timeout 900 --output-on-failure \
    --output-junit "$R/junit.xml" ${VELTO_VM_TESTS:+-R "$VELTO_VM_TESTS"} 2>&1 \
  | tee "$R/ctest.log" | grep --line-buffered -E 'Test +#|tests passed' | sed -u 's/^/VELTO | /' > /dev/console
say "ctest exit ${PIPESTATUS[0]} after $(awk -v a="$start" -v b="$(seconds)" 'BEGIN{printf "%.0f", b-a}') s"
cp Testing/Temporary/LastTest.log Testing/Temporary/CTestCostData.txt "$R/" 2>/dev/null
# The screenshots the tests leave in the build tree.
mkdir -p "$R/files"
cp ./*.png "$R/files/" 2>/dev/null
say "RESULT TESTED"
