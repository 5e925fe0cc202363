#!/bin/bash
# Inside the emulated machine, started by /velto-init as /velto/guest-run.sh
# with the payload unpacked (/velto/env.sh names the source tree): makes the
# 32-bit and the 64-bit template prefixes of tools/wine-run in the root file
# system, which the host keeps as the prepared image. Results go to $R.
R=${R:-/results}
. /velto/env.sh
export VELTO_WINE_TEMPLATES=/var/lib/velto-wine
say() { echo "VELTO $*" > /dev/console; }
seconds() { cut -d' ' -f1 /proc/uptime; }

say "kernel $(uname -r); cpus $(nproc); preparing the prefixes"
# The two prefixes side by side, one wineboot on each processor.
template() {
  local arch=$1 start
  start=$(seconds)
  if VELTO_WINEARCH=$arch VELTO_WINE_ROOT=/tmp/wine-$arch "$VELTO_SOURCE/tools/wine-run" --template; then
    say "template $arch: $(grep -m1 '#arch' "$VELTO_WINE_TEMPLATES/template-$arch/system.reg") in $(awk -v a="$start" -v b="$(seconds)" 'BEGIN{printf "%.0f", b-a}') s"
  else
    say "template $arch FAILED"; cp /tmp/wine-$arch/wineboot.log "$R/wineboot-$arch.log"
  fi
}
template win32 &
template win64 &
wait
rm -rf "$VELTO_SOURCE" /tmp/wine-win32 /tmp/wine-win64   # the test boots bring their own
sync
if [ -f "$VELTO_WINE_TEMPLATES/template-win32/.ready" ] && [ -f "$VELTO_WINE_TEMPLATES/template-win64/.ready" ]; then
  say "RESULT PREPARED"
else
  say "RESULT FAILED"
fi
