#!/bin/bash
# The upgrader driven as a person would, on a real X server (Xvfb) with real
# clicks and keys (xdotool, through the X server's test extension), against
# the simulator's ZR-MAX phone: development mode from the profile, the AT
# log shown with Ctrl+D, emptied with "&Clean" from its right-click menu,
# hidden with Escape and shown again with Ctrl+D; development mode off with
# its key sequence; then a whole upgrade that ends in the
# upgrade-another-phone dialog with the phone's flash holding the image, and
# "Exit" there ending the program without a question.
#
#   xdrive.sh UPGRADER PHONESIM MKIMAGE
#
# Exits 77 (skipped) where Xvfb or xdotool is missing or no X server starts.
set -u
upgrader=$1 phonesim=$2 mkimage=$3
# shellcheck source=../support/xserver.sh
source "$(dirname "$0")/../support/xserver.sh"
program_log="$work/upgrader.log"

# ---------------------------------------------------------------- X server
mkdir -p "$work/fb"
start_xserver 1280x1024x24 -fbdir "$work/fb"

# Non-white pixels of a window's inside (without a margin of 30 pixels),
# read from the X server's frame buffer.
ink() {
  local geometry
  geometry=$(xdotool getwindowgeometry --shell "$1") || return 1
  eval "$geometry"
  python3 - "$work/fb/Xvfb_screen0" "$X" "$Y" "$WIDTH" "$HEIGHT" <<'PY'
import struct, sys
path, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:])
data = open(path, "rb").read()
header = struct.unpack(">25I", data[:100])
size, width, bpl, ncolors = header[0], header[4], header[12], header[19]
start = size + ncolors * 12
count = 0
for row in range(y + 30, y + h - 30):
    line = data[start + row * bpl: start + (row + 1) * bpl]
    for col in range(x + 30, x + w - 30):
        b, g, r = line[col * 4], line[col * 4 + 1], line[col * 4 + 2]
        count += (r, g, b) != (255, 255, 255)
print(count)
PY
}

# ---------------------------------------------------------------- phone, profile, program
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" ZR_DEVICE_DIR="$work" ZR_REGISTRY="$work/machine.reg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME/DVRA"
printf '[DEVELOPMENT]\nDEV=1\n' >"$XDG_CONFIG_HOME/DVRA/Astrova ZR-MAX Upgrader (v1.0).conf"
image="$work/ZRM_v2.15_xdrive.bin"
"$mkimage" -o "$image" --size 1M --demo >/dev/null || fail "no image"
"$phonesim" --dir "$work" --port COM7 --baud 0 --phone zrmax --registry "$ZR_REGISTRY" \
  --flash-out "$work/flash.bin" >"$work/phone.log" 2>&1 &
pids+=($!)
wait_for 100 test -e "$work/COM7" || fail "the simulated phone did not come up"
QT_QPA_PLATFORM=xcb "$upgrader" "$image" >"$work/upgrader.log" 2>&1 &
program=$!
pids+=($program)

# The battery warning (the box's caption is the program's name): OK.
wait_for 300 visible '^Astrova ZR-MAX Upgrader$' || fail "no battery warning"
box=$(visible '^Astrova ZR-MAX Upgrader$')
focus_window "$box"
xdotool key Return

# The main dialog in development mode.
wait_for 300 visible '^DEVELPEMENT mode enable - v \(v1\.0\)$' || fail "no main dialog in development mode"
dialog=$(visible '^DEVELPEMENT mode enable - v \(v1\.0\)$')

# Ctrl+D shows the AT log.
focus_window "$dialog"
xdotool key ctrl+d
wait_for 100 visible '^Dialog$' || fail "Ctrl+D did not show the AT log"
log=$(visible '^Dialog$')
shows_lines() { [ "$(ink "$log")" -gt 0 ]; }
wait_for 100 shows_lines || fail "the AT log shows no lines"
before=$(ink "$log")

# Right click into the log, "&Clean" (the menu's first item) with the left
# button once the menu has opened (a window more is shown).
shown_windows() { xdotool search --onlyvisible --name '' 2>/dev/null | grep -c .; }
windows=$(shown_windows)
xdotool mousemove --window "$log" 150 300 click 3
menu_open() { [ "$(shown_windows)" -gt "$windows" ]; }
wait_for 100 menu_open || fail "the right click opened no menu"
xdotool mousemove_relative 20 10 click 1
cleaned() { [ "$(ink "$log")" -lt $((before / 10)) ]; }
wait_for 100 cleaned || fail "\"&Clean\" left the log with $(ink "$log") of $before pixels"

# Escape in the log hides it; Ctrl+D in the dialog shows it again.
focus_window "$log"
xdotool key Escape
wait_for 50 bash -c "! xdotool search --onlyvisible --name '^Dialog\$' >/dev/null" || fail "Escape did not hide the AT log"
focus_window "$dialog"
xdotool key ctrl+d
wait_for 50 visible '^Dialog$' || fail "Ctrl+D did not show the AT log again"

# START (the image came from the command line), then the whole upgrade.
# Development mode off again with its key sequence (Ctrl and four letters
# in time), then START (the image came from the command line) and the
# whole upgrade.
focus_window "$dialog"
xdotool key ctrl+l ctrl+p ctrl+g ctrl+r
wait_for 50 visible '^Astrova ZR-MAX Upgrader \(v1\.0\)$' || fail "the key sequence did not end development mode"
xdotool mousemove --window "$dialog" 588 377 click 1
wait_for 1800 visible '^ $'
another=$(visible '^ $')
[ -n "$another" ] || fail "the upgrade did not end in the upgrade-another-phone dialog"
cmp -s <(tail -c +262145 "$image") <(tail -c +262145 "$work/flash.bin") || fail "the phone's flash does not hold the image"

# "Exit" (the second button, after the default "&Upgrade"): the program ends
# without asking anything.
focus_window "$another"
xdotool key Tab space
for _ in $(seq 100); do
  kill -0 "$program" 2>/dev/null || break
  visible '^Astrova ZR-MAX Upgrader$' >/dev/null && fail "Exit asked a question"
  sleep 0.1
done
kill -0 "$program" 2>/dev/null && fail "the program did not end after Exit"
wait "$program" || fail "the program ended with $?"
echo "passed: AT log shown, cleaned, hidden and shown again; development mode off by its keys;" \
  "the image upgraded byte for byte; Exit asked nothing"
