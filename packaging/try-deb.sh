#!/usr/bin/env bash
# packaging/try-deb.sh [PACKAGE.deb...]
#
# Tries the Debian packages on this machine as a user would meet them:
# installs them with apt-get (which fetches their dependencies), runs
# `zrtool check` against the phone simulator as a user who is not root,
# builds the example client of libmodemlink-dev with the installed header
# and pkg-config file and runs it against the simulator, removes (purges)
# the packages and checks that none of their files or folders are left.
# Without arguments it builds the packages first (`make deb`) and takes
# zr-tools, libmodemlink1 and libmodemlink-dev from build/deb. Run as
# root on a Debian 12 machine where they are not installed, with a C++
# compiler and pkg-config (for the example client). NO_RECOMMENDS=1 leaves
# out the recommended packages (udev), e.g. in a build container.
set -euo pipefail
cd "$(dirname "$0")/.."

user=zr-try
note() { printf '== %s\n' "$*"; }
fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }

[ "$(id -u)" = 0 ] || fail "run as root (it installs and removes packages)"
debs=("$@")
if [ "${#debs[@]}" = 0 ]; then
  make deb JOBS="${JOBS:-2}"
  for name in zr-tools libmodemlink1 libmodemlink-dev; do
    debs+=("$(ls -t build/deb/"${name}"_*.deb | head -n 1)")
  done
fi
packages=()
for i in "${!debs[@]}"; do
  debs[i]=$(readlink -f "${debs[i]}")
  package=$(dpkg-deb -f "${debs[i]}" Package)
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    fail "$package is installed already; remove it first"
  fi
  packages+=("$package")
done

work=$(mktemp -d)
chmod 755 "$work"
created_user=
sim=
cleanup() {
  if [ -n "$sim" ]; then kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; fi
  if [ -n "$created_user" ]; then userdel -r "$user" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# What the packages bring, and which of those paths exist beforehand (the
# shared folders such as /usr/bin must stay, everything else must go).
for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done | awk '{ print $6 }' |
  sed -e 's|^\./|/|' -e 's|/$||' | grep -v '^$' | grep -v '^/$' | sort -u >"$work/paths"
while read -r path; do [ -e "$path" ] || [ -L "$path" ] || echo "$path"; done <"$work/paths" >"$work/new-paths"
note "packages ${packages[*]}: $(wc -l <"$work/paths") paths, $(wc -l <"$work/new-paths") of them new on this machine"

# Recommends (udev) are left out with NO_RECOMMENDS=1, for machines such as
# build containers that run without udev.
note "apt-get install ${debs[*]}"
recommends=()
[ "${NO_RECOMMENDS:-}" = 1 ] && recommends=(--no-install-recommends)
DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 "${recommends[@]}" "${debs[@]}" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "apt-get install"; }
grep -E '^(Setting up|Unpacking) ' "$work/install.log" | sed 's/^/   /'
dpkg -L "${packages[@]}" | sort -u >"$work/listed"

if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user"
  created_user=1
fi
as_user() { runuser -u "$user" -- env -i HOME="$(getent passwd "$user" | cut -d: -f6)" PATH=/usr/bin:/bin "$@"; }

note "as $user: zrtool help, zr-mkimage + zrtool image-info, zrtool check against zr-phonesim"
as_user zrtool help | head -n 1
run="$work/run"
as_user mkdir "$run" 2>/dev/null || { mkdir "$run"; chown "$user" "$run"; }
as_user zr-mkimage -o "$run/image.bin" --size 256K --demo
as_user zrtool image-info "$run/image.bin" | head -n 3
runuser -u "$user" -- zr-phonesim --dir "$run" --port COM7 --baud 0 --phone normal --registry "$run/machine.reg" \
  >/dev/null 2>&1 &
sim=$!
for _ in $(seq 100); do
  [ -e "$run/COM7" ] && grep -qs COM7 "$run/machine.reg" && break
  sleep 0.05
done
as_user env ZR_REGISTRY="$run/machine.reg" ZR_DEVICE_DIR="$run" zrtool check | tee "$work/check.txt"
grep -q "found 1 phone: COM7" "$work/check.txt" || fail "zrtool check found no phone"
kill "$sim"
wait "$sim" 2>/dev/null || true
sim=

if printf '%s\n' "${packages[@]}" | grep -qx libmodemlink-dev; then
  note "as $user: the example client, built with the installed header and modemlink.pc, against zr-phonesim"
  example=/usr/share/doc/libmodemlink-dev/examples/modemlink-client.cpp
  # The build line the documentation gives, with the compiler's own language default.
  as_user sh -c 'g++ -Wall -Wextra "$1" $(pkg-config --cflags --libs modemlink) -o "$2"' sh \
    "$example" "$run/modemlink-client" || fail "the example client does not build against the installed packages"
  runuser -u "$user" -- zr-phonesim --dir "$run" --port COM8 --baud 0 --phone editor >/dev/null 2>&1 &
  sim=$!
  for _ in $(seq 100); do [ -e "$run/COM8" ] && break; sleep 0.05; done
  as_user env ZR_DEVICE_DIR="$run" "$run/modemlink-client" COM8 | tee "$work/client.txt" | sed 's/^/   /'
  grep -q "^version: " "$work/client.txt" || fail "the example client got no version"
  grep -q "^contacts: [1-9]" "$work/client.txt" || fail "the example client got no contacts"
  kill "$sim"
  wait "$sim" 2>/dev/null || true
  sim=
fi

note "installed menu entries and library"
ls /usr/share/applications | grep -E 'astrova|contactdeck' | sed 's/^/   /'
ldconfig -p | grep ModemLink | sed 's/^/  /'
man -w zrtool | sed 's/^/   /'

note "apt-get purge ${packages[*]}"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q -o DPkg::Lock::Timeout=600 "${packages[@]}" >"$work/remove.log" 2>&1 ||
  { cat "$work/remove.log"; fail "apt-get purge"; }
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' && fail "$package still installed"
done

left=0
while read -r path; do
  if grep -qxF "$path" "$work/new-paths" && { [ -e "$path" ] || [ -L "$path" ]; }; then
    echo "   left behind: $path"
    left=$((left + 1))
  fi
done <"$work/listed"
ldconfig -p | grep -q ModemLink && { echo "   left behind: libModemLink in the loader's cache"; left=$((left + 1)); }
[ "$left" = 0 ] || fail "$left paths left behind"
note "removed cleanly: none of the $(wc -l <"$work/listed") paths listed by dpkg -L is left that was not there before"
