#!/usr/bin/env bash
# packaging/check-hardening.sh PACKAGE.deb...
#
# Runs hardening-check (devscripts) on every ELF program and library in the
# packages: position independent, stack protected, fortified functions,
# read-only relocations and immediate binding must all be there. A binary
# that calls no function glibc can fortify passes hardening-check's fortify
# test only when it calls none unprotected ("no protectable libc functions
# used"), which hardening-check reports as a pass itself; a file that its
# package's lintian overrides name for hardening-no-fortify-functions (built
# with the flag, but with no call that can be checked at run time; the
# override says why) is checked for everything else. Control-flow
# protection (-fcf-protection) is not checked: dpkg-buildflags of Debian 12
# does not ask for it.
set -euo pipefail

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
[ "$#" -gt 0 ] || fail "usage: $0 PACKAGE.deb..."
command -v hardening-check >/dev/null || fail "hardening-check not found (package devscripts)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
checked=0
failed=0
for deb in "$@"; do
  dir="$work/$(basename "$deb" .deb)"
  mkdir -p "$dir"
  dpkg-deb -x "$deb" "$dir"
  package=$(dpkg-deb -f "$deb" Package)
  overrides="$dir/usr/share/lintian/overrides/$package"
  while IFS= read -r -d '' file; do
    [ -L "$file" ] && continue
    head -c 4 "$file" | grep -q $'\x7fELF' || continue
    checked=$((checked + 1))
    options=(--nocfprotection)
    relative=${file#"$dir"/}
    if [ -f "$overrides" ]; then
      while read -r pattern; do
        # shellcheck disable=SC2053 # the override's pattern is a glob
        if [[ $relative == $pattern ]]; then
          options+=(--nofortify)
          echo "$relative: fortify test left out (lintian override of $package)"
        fi
      done < <(sed -n 's/^[^#]*hardening-no-fortify-functions \[\(.*\)\]$/\1/p' "$overrides")
    fi
    if ! hardening-check "${options[@]}" "$file" >"$work/report" 2>&1; then
      sed "s|$dir||" "$work/report"
      failed=$((failed + 1))
    fi
  done < <(find "$dir" -type f -print0)
done
[ "$checked" -gt 0 ] || fail "no program or library in the packages"
[ "$failed" = 0 ] || fail "$failed of $checked binaries lack a hardening feature"
echo "hardening-check: all $checked programs and libraries are hardened (PIE, stack protector, fortify, relro, bindnow)"
