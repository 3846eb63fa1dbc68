#!/usr/bin/env bash
# install_test.sh BUILD PREFIX BINDIR LIBDIR PROGRAMDIR VENDOR_ID [LAUNCHER...]
#
# Installs BUILD under a staging DESTDIR, then runs the staged tools the way
# a user would: `zrtool help`, `zrtool image-info` on an image written by the
# staged zr-mkimage, and `zrtool check` against the staged zr-phonesim. The
# tools run with an empty environment (only the staged library folder on the
# loader's path) from inside the staging folder, and none of the staged
# binaries may carry a search path into the build folder, so a file taken
# from the build folder shows as a failure.
set -euo pipefail
build=$(cd "$1" && pwd -P)
prefix=$2 bindir=$3 libdir=$4 programdir=$5 vendor=$6
shift 6
launchers=("$@")  # the desktop programs' launchers in bin/

fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/zr-install-test.XXXXXX")
sim=
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  rm -rf "$stage"
}
trap cleanup EXIT

DESTDIR="$stage/root" cmake --install "$build" >"$stage/install.log" || { cat "$stage/install.log"; fail "cmake --install"; }
root="$stage/root$prefix"
bin="$root/$bindir"
lib="$root/$libdir"

# Files every installed copy needs, by their installed names.
for file in "$bin/zrtool" "$bin/zr-phonesim" "$bin/zr-mkimage" \
  "$root/$programdir/Astrova ZR-MAX Upgrader" \
  "$lib/libModemLink.so.1" "$lib/libModemLink.so" "$lib/pkgconfig/modemlink.pc" \
  "$root/share/mime/packages/zr-tools.xml" \
  "$root/share/man/man1/zrtool.1.gz" "$root/share/man/man1/zr-phonesim.1.gz" \
  "$root/share/bash-completion/completions/zrtool"; do
  [ -e "$file" ] || fail "not installed: ${file#"$stage/root"}"
done
# Each desktop program: a launcher leading into the program folder, its menu
# entry naming the launcher and its icon.
for launcher in "${launchers[@]}"; do
  case $(readlink -f "$bin/$launcher") in
    "$(readlink -f "$root/$programdir")"/*) ;;
    *) fail "the launcher $launcher does not lead into $prefix/$programdir" ;;
  esac
  entry="$root/share/applications/$launcher.desktop"
  grep -q "^Exec=$launcher\b" "$entry" || fail "$launcher.desktop does not start $launcher"
  grep -q "^Icon=$launcher\$" "$entry" || fail "$launcher.desktop does not name its icon"
  [ -e "$root/share/icons/hicolor/scalable/apps/$launcher.svg" ] || fail "no icon $launcher.svg"
done
grep -q "ATTRS{idVendor}==\"${vendor,,}\".*TAG+=\"uaccess\"" "$stage/root$prefix/lib/udev/rules.d/"*.rules ||
  fail "the udev rule does not name vendor id $vendor"

# No search path into the build folder (RPATH/RUNPATH), so the loader can
# only find what LD_LIBRARY_PATH names.
for file in "$bin"/zrtool "$bin"/zr-phonesim "$bin"/zr-mkimage "$lib"/libModemLink.so.1 "$root/$programdir"/*; do
  if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "${file#"$stage/root"} searches the build folder for libraries"
  fi
done

# The installed header compiles on its own, with the pkg-config file's flags.
cflags=$(PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage/root" pkg-config --cflags modemlink)
echo '#include "modemlink/ModemLink.h"' | c++ -std=c++20 -fsyntax-only $cflags -x c++ - ||
  fail "the installed ModemLink header does not compile"

# Runs a staged program with nothing of the caller's environment.
run() {
  (cd "$stage" && env -i HOME="$stage/home" PATH=/usr/bin:/bin LD_LIBRARY_PATH="$lib" \
    ZR_REGISTRY="$stage/run/machine.reg" ZR_DEVICE_DIR="$stage/run" "$@")
}
mkdir -p "$stage/home" "$stage/run"

run "$bin/zrtool" help >"$stage/help.txt" || fail "zrtool help"
grep -q "usage: zrtool" "$stage/help.txt" || fail "zrtool help printed no usage"
if run ldd "$bin/zrtool" | grep -F "$build"; then fail "zrtool loads a library from the build folder"; fi

run "$bin/zr-mkimage" -o "$stage/image.bin" --size 256K --demo || fail "zr-mkimage"
run "$bin/zrtool" image-info "$stage/image.bin" >"$stage/info.txt" || { cat "$stage/info.txt"; fail "zrtool image-info"; }

run "$bin/zr-phonesim" --dir "$stage/run" --port COM7 --baud 0 --phone normal --registry "$stage/run/machine.reg" \
  >/dev/null 2>&1 &
sim=$!
for _ in $(seq 100); do
  [ -e "$stage/run/COM7" ] && grep -qs COM7 "$stage/run/machine.reg" && break
  sleep 0.05
done
run "$bin/zrtool" check >"$stage/check.txt" 2>&1 || { cat "$stage/check.txt"; fail "zrtool check"; }
grep -q "found 1 phone: COM7" "$stage/check.txt" || { cat "$stage/check.txt"; fail "zrtool check found no phone"; }
echo "installed tools ran from $prefix under DESTDIR"
