#!/usr/bin/env bash
# device-board.sh - assembles the virtual 32-bit ARM board from Debian's own
# packages: the armmp kernel with its virtio network modules (the card on
# virtio-mmio, as test-device gives it, or on PCI, as LAVA's qemu device type
# does), busybox for the
# system, dropbear (with OpenSSH's sftp-server, so plain scp works) for ssh,
# and the cross toolchain's runtime libraries. Downloads are kept in
# build-device/debs; nothing but Debian packages is fetched.
# Usage: device-board.sh OUT_DIR   (writes OUT_DIR/vmlinuz, initrd.img, id_ed25519,
#        known_hosts; rebuilt only when missing or older than this script)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$1
cache=$root/build-device/debs
rootfs_src=$root/tests/device/rootfs
sysroot=/usr/arm-linux-gnueabihf
packages=(busybox-static dropbear-bin libcrypt1 libtomcrypt1 libtommath1 libgmp10 zlib1g openssh-sftp-server)
modules=(virtio_mmio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci failover net_failover virtio_net)
mkdir -p "$out" "$cache"

up_to_date() { # file newer than every input of the board
  [ -f "$1" ] || return 1
  local input
  for input in "$0" "$rootfs_src"/etc/* "$rootfs_src"/etc/init.d/* "$cache"/*.deb; do
    [ "$input" -nt "$1" ] && return 1
  done
  return 0
}
if up_to_date "$out/initrd.img" && [ -f "$out/vmlinuz" ]; then
  echo "board: kernel and initramfs up to date in $out"
  exit 0
fi

# Debian's package names of the current kernel and the missing downloads.
have_deb() { compgen -G "$cache/${1}_*_armhf.deb" >/dev/null; }
need_apt() {
  if ! dpkg --print-foreign-architectures | grep -qx armhf; then
    [ "$(id -u)" -eq 0 ] || { echo "board: run as root once: dpkg --add-architecture armhf && apt-get update" >&2; exit 1; }
    echo "board: dpkg --add-architecture armhf"
    dpkg --add-architecture armhf
    apt-get update -qq
  elif ! apt-cache show busybox-static:armhf >/dev/null 2>&1; then
    [ "$(id -u)" -eq 0 ] || { echo "board: no armhf package lists; run as root: apt-get update" >&2; exit 1; }
    apt-get update -qq
  fi
}
kernel_deb=$(compgen -G "$cache/linux-image-*-armmp_*_armhf.deb" | head -n 1 || true)
missing=()
for pkg in "${packages[@]}"; do have_deb "$pkg" || missing+=("$pkg:armhf"); done
if [ -z "$kernel_deb" ] || [ ${#missing[@]} -gt 0 ]; then
  need_apt
  if [ -z "$kernel_deb" ]; then
    kernel_pkg=$(apt-cache depends linux-image-armmp:armhf | sed -n 's/^ *Depends: \(linux-image-[^:]*\).*/\1/p' | head -n 1)
    [ -n "$kernel_pkg" ] || { echo "board: apt-cache names no kernel for linux-image-armmp:armhf" >&2; exit 1; }
    missing+=("$kernel_pkg:armhf")
  fi
  echo "board: apt-get download ${missing[*]} (into $cache)"
  download() { (cd "$cache" && apt-get download -qq -o APT::Sandbox::User=root "${missing[@]}"); }
  # Package lists older than the archive name files it no longer has.
  download || { [ "$(id -u)" -eq 0 ] && apt-get update -qq && download; }
  kernel_deb=$(compgen -G "$cache/linux-image-*-armmp_*_armhf.deb" | head -n 1)
fi

work=$(mktemp -d "$out/assemble.XXXXXX")
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir -p "$tree"/{bin,sbin,usr/bin,usr/sbin,usr/lib,lib/modules,etc/dropbear,proc,sys,dev,tmp,root/.ssh}

# Kernel and the modules the virtio network needs; nothing else of the
# kernel package is unpacked.
dpkg-deb --fsys-tarfile "$kernel_deb" | tar -x -C "$work" --wildcards './boot/vmlinuz-*' \
  $(printf "*/%s.ko " "${modules[@]}")
cp "$work"/boot/vmlinuz-* "$out/vmlinuz.new"
for module in "${modules[@]}"; do
  find "$work/lib/modules" -name "$module.ko" -exec cp {} "$tree/lib/modules/" \;
  [ -f "$tree/lib/modules/$module.ko" ] || { echo "board: kernel package has no $module.ko" >&2; exit 1; }
done

# User space: the packages unpacked, libraries gathered in /lib (the
# multiarch folders point there), busybox's applets as links.
for pkg in "${packages[@]}"; do dpkg-deb -x "$(compgen -G "$cache/${pkg}_*_armhf.deb" | head -n 1)" "$work/pkgs"; done
cp "$work/pkgs/bin/busybox" "$tree/bin/busybox"
cp "$work/pkgs/usr/sbin/dropbear" "$tree/usr/sbin/"
cp "$work/pkgs/usr/lib/openssh/sftp-server" "$tree/usr/lib/sftp-server"
find "$work/pkgs" -name '*.so.*' -exec cp -P {} "$tree/lib/" \;
for lib in ld-linux-armhf.so.3 libc.so.6 libm.so.6 libstdc++.so.6 libstdc++.so.6.0.* libgcc_s.so.1 libresolv.so.2 libnss_files.so.2; do
  cp -L "$sysroot"/lib/$lib "$tree/lib/"
done
ln -s . "$tree/lib/arm-linux-gnueabihf"
ln -s ../../lib "$tree/usr/lib/arm-linux-gnueabihf"
qemu-arm "$tree/bin/busybox" --list-full | while read -r applet; do
  [ -e "$tree/$applet" ] || ln -s /bin/busybox "$tree/$applet"
done
ln -s bin/busybox "$tree/init"
cp -R "$rootfs_src"/etc/. "$tree/etc/"

# Keys: the board's host key stays the same across rebuilds (known_hosts
# pins it), the engineer's key logs in as root; no password is accepted.
[ -f "$out/dropbear_ed25519_host_key" ] ||
  qemu-arm -L "$sysroot" -E LD_LIBRARY_PATH="$tree/lib" "$work/pkgs/usr/bin/dropbearkey" \
    -t ed25519 -f "$out/dropbear_ed25519_host_key" >/dev/null 2>&1
[ -f "$out/id_ed25519" ] || ssh-keygen -q -t ed25519 -N '' -C qzenTest-board -f "$out/id_ed25519"
hostkey=$(qemu-arm -L "$sysroot" -E LD_LIBRARY_PATH="$tree/lib" "$work/pkgs/usr/bin/dropbearkey" \
  -y -f "$out/dropbear_ed25519_host_key" | grep '^ssh-ed25519')
echo "board ${hostkey% *}" > "$out/known_hosts"
cp "$out/dropbear_ed25519_host_key" "$tree/etc/dropbear/"
cp "$out/id_ed25519.pub" "$tree/root/.ssh/authorized_keys"
chmod 700 "$tree/root" "$tree/root/.ssh"
chmod 600 "$tree/root/.ssh/authorized_keys" "$tree/etc/dropbear/dropbear_ed25519_host_key"
chmod 1777 "$tree/tmp"

(cd "$tree" && find . | LC_ALL=C sort | cpio -o -H newc -R 0:0 --quiet | gzip -1) > "$out/initrd.img.new"
mv "$out/vmlinuz.new" "$out/vmlinuz"
mv "$out/initrd.img.new" "$out/initrd.img"
echo "board: $(basename "$kernel_deb" .deb), initramfs $(( $(stat -c %s "$out/initrd.img") / 1024 )) KiB in $out"
