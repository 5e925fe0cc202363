#!/bin/bash
# Inside the emulated machine, started by /velto-init with the payload
# unpacked: /velto/env.sh names the mode, the source tree and the win32 build
# tree (both at the paths they have on the host). Results go to $R.
#   prepare  makes the 32-bit and the 64-bit template prefixes in the root
#            file system (the host keeps that disk as the prepared image)
#   test     runs CTest over the win32 build tree, every test of it except the
#            machine's own, with the 32-bit prefix as every program's default
R=${R:-/results}
. /velto/env.sh
export VELTO_WINE_TEMPLATES=/var/lib/velto-wine
say() { echo "VELTO $*" > /dev/console; }
seconds() { cut -d' ' -f1 /proc/uptime; }

say "kernel $(uname -r); cpus $(nproc); mode $VELTO_MODE"
case "$VELTO_MODE" in
prepare)
  for arch in win32 win64; do
    start=$(seconds)
    VELTO_WINEARCH=$arch VELTO_WINE_ROOT=/tmp/wine-$arch "$VELTO_SOURCE/tools/wine-run" --template \
      && say "template $arch: $(grep -m1 '#arch' "$VELTO_WINE_TEMPLATES/template-$arch/system.reg") in $(awk -v a="$start" -v b="$(seconds)" 'BEGIN{printf "%.0f", b-a}') s" \
      || { say "template $arch FAILED"; cat /tmp/wine-$arch/wineboot.log; }
  done
  rm -rf "$VELTO_SOURCE"   # the test boots bring their own
  sync
  [ -f "$VELTO_WINE_TEMPLATES/template-win32/.ready" ] && [ -f "$VELTO_WINE_TEMPLATES/template-win64/.ready" ] \
    && say "RESULT PREPARED" || say "RESULT FAILED"
  ;;
test)
  export VELTO_WINEARCH=win32
  cd "$VELTO_BUILD"
  start=$(seconds)
  ctest --test-dir "$VELTO_BUILD" -LE '^vm$' -j2 --timeout 900 --output-on-failure \
      --output-junit "$R/junit.xml" ${VELTO_VM_TESTS:+-R "$VELTO_VM_TESTS"} > "$R/ctest.log" 2>&1
  status=$?
  say "ctest exit $status after $(awk -v a="$start" -v b="$(seconds)" 'BEGIN{printf "%.0f", b-a}') s"
  tail -n 40 "$R/ctest.log" | sed 's/^/VELTO | /' > /dev/console
  cp Testing/Temporary/LastTest.log "$R/" 2>/dev/null
  # The screenshots the tests leave in the build tree.
  mkdir -p "$R/files"; cp ./*.png "$R/files/" 2>/dev/null
  say "RESULT TESTED"
  ;;
esac
