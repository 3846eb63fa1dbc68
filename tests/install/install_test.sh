#!/usr/bin/env bash
# install_test.sh SOURCE BUILD PREFIX BINDIR LIBDIR PROGRAMDIR VENDOR_ID [LAUNCHER...]
#
# Installs BUILD under a staging DESTDIR, then runs the staged tools the way
# a user would: `zrtool help`, `zrtool image-info` on an image written by the
# staged zr-mkimage, and `zrtool check` against the staged zr-phonesim. Then
# it builds the example client of libModemLink as a program outside this
# project would, from the staged header, library and pkg-config file alone,
# and runs it against the staged simulator's editor phone with a full
# address book. ZR_CXX names the compiler and ZR_CXXFLAGS the flags the
# library was built with (sanitizers). The tools run with an empty
# environment (only the staged library folder on the
# loader's path) from inside the staging folder, and none of the staged
# binaries may carry a search path into the build folder, so a file taken
# from the build folder shows as a failure.
set -euo pipefail
source=$(cd "$1" && pwd -P)
build=$(cd "$2" && pwd -P)
prefix=$3 bindir=$4 libdir=$5 programdir=$6 vendor=$7
shift 7
launchers=("$@")  # the desktop programs' launchers in bin/

fail() { echo "FAIL: $*" >&2; exit 1; }

stage=$(mktemp -d "${TMPDIR:-/tmp}/zr-install-test.XXXXXX")
sim=
editor=
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  if [ -n "$editor" ]; then kill "$editor" 2>/dev/null || true; wait "$editor" 2>/dev/null || true; fi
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
# The package's scripts trigger every subsystem the rule matches, so that a
# device already plugged in gets all of it (the latency timer sits on the
# usb-serial device, the access on the tty).
for subsystem in $(grep -o 'SUBSYSTEM=="[^"]*"' "$stage/root$prefix/lib/udev/rules.d/"*.rules | cut -d'"' -f2 | sort -u); do
  for script in postinst postrm; do
    grep -q -- "udevadm trigger.*--subsystem-match=$subsystem\b" "$source/packaging/debian/$script" ||
      fail "packaging/debian/$script does not trigger the rule's subsystem $subsystem"
  done
done
# Menu entries claim only the types the package itself defines: a generic
# type (application/octet-stream) would make the program every unknown
# file's default.
for entry in "$root/share/applications/"*.desktop; do
  for type in $(sed -n 's/^MimeType=//p' "$entry" | tr ';' ' '); do
    grep -qF "<mime-type type=\"$type\">" "$root/share/mime/packages/zr-tools.xml" ||
      fail "${entry##*/} claims $type, which the package does not define"
  done
done

# No search path into the build folder (RPATH/RUNPATH), so the loader can
# only find what LD_LIBRARY_PATH names.
for file in "$bin"/zrtool "$bin"/zr-phonesim "$bin"/zr-mkimage "$lib"/libModemLink.so.1 "$root/$programdir"/*; do
  if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
    fail "${file#"$stage/root"} searches the build folder for libraries"
  fi
done

# The library has one installed header, which compiles on its own with the
# pkg-config file's flags and includes nothing but the standard library.
staged_pkg_config() { PKG_CONFIG_PATH="$lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage/root" pkg-config "$@"; }
headers=$(cd "$root" && find include -type f | sort)
[ "$headers" = "include/modemlink/ModemLink.h" ] || fail "installed headers other than modemlink/ModemLink.h: $headers"
cflags=$(staged_pkg_config --cflags modemlink)
cxx=${ZR_CXX:-c++}
echo '#include <modemlink/ModemLink.h>' | "$cxx" -std=c++20 -fsyntax-only -I"$root/include" $cflags -x c++ - ||
  fail "the installed ModemLink header does not compile"
if grep -E '^#include +"' "$root/include/modemlink/ModemLink.h"; then fail "the installed header includes headers of ours"; fi

# Runs a staged program with nothing of the caller's environment but the
# suite's run mark (ZR_TEST_RUN, by which the suite finds what it left
# running).
staged_env() {
  cd "$stage" && exec env -i HOME="$stage/home" PATH=/usr/bin:/bin LD_LIBRARY_PATH="$lib" \
    ZR_REGISTRY="$stage/run/machine.reg" ZR_DEVICE_DIR="$stage/run" ${ZR_TEST_RUN:+ZR_TEST_RUN="$ZR_TEST_RUN"} "$@"
}
run() { (staged_env "$@"); }
# The same in the background; $started is the program's own process id (the
# subshell becomes the program), so the clean-up ends the program itself.
start() {
  (staged_env "$@") &
  started=$!
}
mkdir -p "$stage/home" "$stage/run"

run "$bin/zrtool" help >"$stage/help.txt" || fail "zrtool help"
grep -q "usage: zrtool" "$stage/help.txt" || fail "zrtool help printed no usage"
if run ldd "$bin/zrtool" | grep -F "$build"; then fail "zrtool loads a library from the build folder"; fi

run "$bin/zr-mkimage" -o "$stage/image.bin" --size 256K --demo || fail "zr-mkimage"
run "$bin/zrtool" image-info "$stage/image.bin" >"$stage/info.txt" || { cat "$stage/info.txt"; fail "zrtool image-info"; }

start "$bin/zr-phonesim" --dir "$stage/run" --port COM7 --baud 0 --phone normal --registry "$stage/run/machine.reg" \
  >/dev/null 2>&1
sim=$started
for _ in $(seq 100); do
  [ -e "$stage/run/COM7" ] && grep -qs COM7 "$stage/run/machine.reg" && break
  sleep 0.05
done
run "$bin/zrtool" check >"$stage/check.txt" 2>&1 || { cat "$stage/check.txt"; fail "zrtool check"; }
grep -q "found 1 phone: COM7" "$stage/check.txt" || { cat "$stage/check.txt"; fail "zrtool check found no phone"; }

# The example client, outside the source tree, against the staged files only.
client_dir="$stage/client"
mkdir -p "$client_dir"
cp "$source/examples/modemlink-client/main.cpp" "$client_dir/"
# shellcheck disable=SC2086 # word splitting of the flag lists is intended
(cd "$client_dir" && "$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror ${ZR_CXXFLAGS:-} main.cpp \
  $(staged_pkg_config --cflags --libs modemlink) -o modemlink-client) || fail "the example client does not build"
if readelf -d "$client_dir/modemlink-client" | grep -E 'R(UN)?PATH'; then fail "the example client carries a search path"; fi

# An editor phone with a full address book: 255 contacts named "C1".."C255".
book="$stage/run/book.txt"
{
  echo "start-c,255"
  for i in $(seq 255); do
    name=0043
    for ((k = 0; k < ${#i}; k++)); do name+=$(printf '%04X' "'${i:k:1}"); done
    printf '"%s","",2,,,0901234%04d,,,,1\n' "$name" "$i"
  done
  echo "end-c"
  echo "start-g"
  for g in $(seq 9); do printf '"004700300030003%d",0\n' "$g"; done
  echo "end-g"
} >"$book"
firmware="ZRM_v1.2.4_JP_KQ 2024/01/10 12:00"
start "$bin/zr-phonesim" --dir "$stage/run" --port COM8 --baud 0 --phone editor --book "$book" --firmware "$firmware" \
  >/dev/null 2>&1
editor=$started
for _ in $(seq 100); do [ -e "$stage/run/COM8" ] && break; sleep 0.05; done
run "$client_dir/modemlink-client" COM8 >"$stage/client.txt" 2>&1 || { cat "$stage/client.txt"; fail "the example client failed"; }
kill "$editor" 2>/dev/null || true
wait "$editor" 2>/dev/null || true
editor=
grep -qxF "version: $firmware" "$stage/client.txt" || { cat "$stage/client.txt"; fail "the client got no version reply"; }
grep -qx "contacts: 255" "$stage/client.txt" || { cat "$stage/client.txt"; fail "the client did not get 255 contacts"; }
[ "$(grep -c '^contact [0-9]*: "0043' "$stage/client.txt")" = 255 ] || fail "the client printed other than 255 contact lines"
echo "installed tools ran from $prefix under DESTDIR; the example client built against the staged library"
