#!/usr/bin/env bash
# Builds the emulated machine's root file system in ROOTFS: Debian amd64 (the
# host's release and mirror) with i386 multiarch, a kernel with IA32 emulation,
# Wine with both loaders (wine32:i386 for a 32-bit prefix, wine64 for WoW64),
# and what the tests of the win32 build run: CTest, Python, Xvfb and the X
# tools, ImageMagick, the i686 binutils, the Korean locale and fonts.
#
#   tools/vm/provision-rootfs.sh ROOTFS
set -euo pipefail
rootfs=$1
suite=$(. /etc/os-release && echo "$VERSION_CODENAME")
mirror=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources | head -n 1)

if [ ! -x "$rootfs/usr/bin/apt-get" ]; then
  rm -rf "$rootfs"
  debootstrap --variant=minbase --arch=amd64 "$suite" "$rootfs" "$mirror"
fi

# The host's apt sources and settings; no recommended packages, no daemons.
cp /etc/apt/sources.list.d/debian.sources "$rootfs/etc/apt/sources.list.d/"
rm -f "$rootfs/etc/apt/sources.list"
cp -r /etc/apt/apt.conf.d/. "$rootfs/etc/apt/apt.conf.d/"
printf 'APT::Install-Recommends "false";\nAPT::Install-Suggests "false";\n' > "$rootfs/etc/apt/apt.conf.d/90lean"
printf '#!/bin/sh\nexit 101\n' > "$rootfs/usr/sbin/policy-rc.d"; chmod +x "$rootfs/usr/sbin/policy-rc.d"

mounted=()
cleanup() { for ((i=${#mounted[@]}-1; i>=0; i--)); do umount -l "${mounted[$i]}" || true; done; }
trap cleanup EXIT
for d in proc sys dev dev/pts; do
  mount --bind "/$d" "$rootfs/$d"; mounted+=("$rootfs/$d")
done

# The install script of libglib2.0-0:i386 fails with "Exec format error" (the
# host runs no i386 code); nothing here needs what it would have done.
chroot "$rootfs" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    HOME=/root LANG=C.UTF-8 /bin/bash -euxo pipefail -c '
  dpkg --add-architecture i386
  apt-get update -qq
  echo "ko_KR.UTF-8 UTF-8" > /etc/locale.gen
  apt-get install -y -qq locales
  locale-gen
  apt-get install -y -qq linux-image-amd64 iproute2 procps psmisc util-linux python3 file \
      xvfb xauth x11-utils x11-apps xdotool fonts-nanum imagemagick \
      wine wine64 wine32:i386 cmake binutils-mingw-w64-i686 openssl osslsigncode || true
  dpkg --configure -a || true
  for p in linux-image-amd64 wine64 wine32:i386 cmake python3 xvfb imagemagick binutils-mingw-w64-i686; do
    dpkg-query -W -f="\${Status}\n" "$p" | grep -q "install ok installed"
  done
  apt-get clean
  rm -rf /var/lib/apt/lists/*
'
rm -f "$rootfs/usr/sbin/policy-rc.d"
echo vm > "$rootfs/etc/hostname"
printf '127.0.0.1 localhost\n127.0.1.1 vm\n' > "$rootfs/etc/hosts"
