#!/bin/bash
# ContactDeck driven as a person would, on a real X server (Xvfb) with real
# clicks and keys (xdotool), against the simulator's editor phone:
#  1. a save of 255 contacts and 9 groups through the real dialogs (the
#     file selection and Qt's own "Save As" dialogs) gives the same files,
#     byte for byte, as `zrtool contacts save` of the same phone;
#  2. a phone that falls silent after 40 contacts: the save over earlier
#     files of the same names ends with the stall box, Qt prints no thread
#     or object warning, and the earlier files are left as they were, with
#     no temporary file beside them;
#  3. a save of the address book to a .vcf file through "Save As" gives the
#     same vCard, byte for byte, as `zrtool contacts save` into a .vcf;
#  4. an overwrite from a .vcf file chosen in Qt's "Open" dialog writes its
#     cards to the phone (the simulator keeps the upload in its book file).
#
#   xdrive.sh CONTACTDECK PHONESIM ZRTOOL
#
# Exits 77 (skipped) where Xvfb or xdotool is missing or no X server starts.
set -u
contactdeck=$1 phonesim=$2 zrtool=$3
# shellcheck source=../support/xserver.sh
source "$(dirname "$0")/../support/xserver.sh"
program_log="$work/contactdeck.log"

# ---------------------------------------------------------------- X server
start_xserver 1024x768x24
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" ZR_DEVICE_DIR="$work" ZR_REGISTRY="$work/machine.reg"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$work/out"

# The phone's book: 255 contacts and 9 groups.
python3 - "$work/book.txt" <<'PY'
import sys
def hex_text(text): return "".join("%04X" % ord(c) for c in text)
lines = ["start-c,255"]
lines += ['"%s","",0,0311112222,,,,,,1' % hex_text("Phone%d" % i) for i in range(1, 256)]
lines += ["end-c", "start-g"]
lines += ['"%s",%d' % (hex_text("Group%d" % i), i % 4) for i in range(1, 10)]
lines += ["end-g"]
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY

phone=
start_phone() {
  [ -n "$phone" ] && kill "$phone" 2>/dev/null && wait "$phone" 2>/dev/null
  rm -f "$work/COM8"
  "$phonesim" --dir "$work" --port COM8 --baud 0 --phone editor --book "$work/book.txt" \
    --registry "$ZR_REGISTRY" "$@" >"$work/phone.log" 2>&1 &
  phone=$!
  pids+=($phone)
  wait_for 100 test -e "$work/COM8" || fail "the simulated phone did not come up"
}

click() { xdotool mousemove --window "$1" "$2" "$3" click 1 && sleep 0.3; }

program=
start_program() {
  QT_QPA_PLATFORM=xcb "$contactdeck" >>"$work/contactdeck.log" 2>&1 &
  program=$!
  pids+=($program)
  wait_for 300 visible '^ContactDeck$' || fail "no main window"
  window=$(visible '^ContactDeck$')
}
stop_program() {
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
}

# Qt's "Save As" dialog, in the editor's language (Japanese by default, as
# Qt's translation has it): the file's whole path typed into its name field,
# and an earlier file of that name replaced ("はい(&Y)"). Qt asks "already
# exists" in a second window of the same title.
save_as_title='^名前を付けて保存$'
save_as_windows() { xdotool search --onlyvisible --name "$save_as_title" 2>/dev/null | grep -c .; }
save_as() {
  local dialog question
  wait_for 300 visible "$save_as_title" || fail "no Save As dialog (in Japanese)"
  dialog=$(visible "$save_as_title")
  focus_window "$dialog"
  xdotool key ctrl+a  # the name field may hold a suggested name
  xdotool type --delay 10 "$1"
  xdotool key Return
  wait_for 300 bash -c "[ \"\$(xdotool search --onlyvisible --name '$save_as_title' | grep -c .)\" != 1 ]" ||
    fail "Save As neither took $1 nor asked about replacing it"
  if [ "$(save_as_windows)" = 2 ]; then
    question=$(xdotool search --onlyvisible --name "$save_as_title" | grep -vx "$dialog" | head -n1)
    focus_window "$question"
    xdotool key alt+y
  fi
  wait_for 300 bash -c "! xdotool search --onlyvisible --name '$save_as_title'" || fail "Save As did not take $1"
}

# From the first page to the filled-in file selection of a save: OK once the
# phone has answered, the save button, both files chosen.
choose_save_files() {
  local selection=
  for _ in $(seq 30); do
    click "$window" 544 442  # OK (the help button on the operations page)
    click "$window" 168 126  # "save to the PC"
    selection=$(visible '取り出し$') && break  # the save's title, in Japanese by default
    sleep 0.5
  done
  [ -n "$selection" ] || fail "the save did not open its file selection"
  open_save_as "$selection" 407 99
  save_as "$work/out/addrbook.csv"
  open_save_as "$selection" 407 190
  save_as "$work/out/groups.csv"
  click_until_gone "$selection" '取り出し$' 305 271  # start
}

# Clicks at $3,$4 in window $1 until that window no longer shows with a title
# matching $2 (it closed, or went on to its next stage): a click that reaches
# a window still blocked by a dialog that is closing is lost.
click_until_gone() {
  local id=$1 title=$2
  for _ in $(seq 10); do
    click "$id" "$3" "$4"
    wait_for 50 bash -c "! xdotool search --onlyvisible --name '$title' | grep -qx '$id'" && return 0
  done
  fail "the click at $3,$4 left the window '$title' as it was"
}

# Clicks a file button of the file selection until its Save As dialog shows
# (a click on a window still being laid out can miss).
open_save_as() {
  for _ in $(seq 10); do
    click "$@"
    wait_for 30 visible "$save_as_title" && return 0
  done
  fail "the file button at $2,$3 opened no Save As dialog"
}

# ---------------------------------------------------------------- 1. a whole save
start_phone
start_program
choose_save_files
wait_for 600 test -s "$work/out/groups.csv" || fail "the save wrote no groups file (the folder holds: $(ls -A "$work/out"))"
test -s "$work/out/addrbook.csv" || fail "the save wrote no contacts file (the folder holds: $(ls -A "$work/out"))"
sleep 1
stop_program
# The phone restarts after the save: zrtool may find it away for a while.
zrtool_save() {
  "$zrtool" contacts save --addrbook "$work/zrtool_addrbook.csv" --groups "$work/zrtool_groups.csv" \
    >"$work/zrtool.log" 2>&1
}
wait_for 300 zrtool_save || {
  cat "$work/zrtool.log"
  fail "zrtool contacts save failed"
}
[ "$(grep -c . "$work/out/addrbook.csv")" = 256 ] || fail "the window saved $(grep -c . "$work/out/addrbook.csv") lines"
cmp "$work/out/addrbook.csv" "$work/zrtool_addrbook.csv" || fail "the contacts differ from zrtool's"
cmp "$work/out/groups.csv" "$work/zrtool_groups.csv" || fail "the groups differ from zrtool's"

# ---------------------------------------------------------------- 2. the phone falls silent
cp "$work/out/addrbook.csv" "$work/earlier_addrbook.csv"
cp "$work/out/groups.csv" "$work/earlier_groups.csv"
start_phone --silent-after-contacts 40
start_program
choose_save_files
# The stall limit is 30 s of real time.
wait_for 900 bash -c "xdotool search --onlyvisible --name . | while read -r id; do
    [ \"\$id\" != $window ] && echo \"\$id\"; done | grep -q ." || fail "no stall box"
cmp "$work/out/addrbook.csv" "$work/earlier_addrbook.csv" || fail "the earlier contacts file was changed"
cmp "$work/out/groups.csv" "$work/earlier_groups.csv" || fail "the earlier groups file was changed"
[ "$(ls -A "$work/out" | wc -l)" = 2 ] || fail "a temporary file was left: $(ls -A "$work/out")"
if grep -E 'QObject|QWidget|QPixmap|thread|Cannot' "$work/contactdeck.log"; then
  fail "Qt warned"
fi
stop_program

# ---------------------------------------------------------------- 3. a save to a .vcf file
start_phone
start_program
for _ in $(seq 30); do
  click "$window" 544 442
  click "$window" 168 126
  selection=$(visible '取り出し$') && break
  sleep 0.5
done
[ -n "$selection" ] || fail "the save did not open its file selection"
open_save_as "$selection" 407 99
save_as "$work/out/phone.vcf"
click_until_gone "$selection" '取り出し$' 305 271
wait_for 600 test -s "$work/out/phone.vcf" || fail "the save wrote no vCard file (the folder holds: $(ls -A "$work/out"))"
sleep 1
stop_program
zrtool_vcard() { "$zrtool" contacts save --addrbook "$work/zrtool.vcf" >"$work/zrtool.log" 2>&1; }
wait_for 300 zrtool_vcard || {
  cat "$work/zrtool.log"
  fail "zrtool contacts save into a .vcf failed"
}
[ "$(grep -c '^BEGIN:VCARD' "$work/out/phone.vcf")" = 255 ] || fail "the window saved $(grep -c '^BEGIN:VCARD' "$work/out/phone.vcf") cards"
cmp "$work/out/phone.vcf" "$work/zrtool.vcf" || fail "the vCard differs from zrtool's"

# ---------------------------------------------------------------- 4. an overwrite from a .vcf file
# An Android 2.1 card (quoted-printable UTF-8), an iPhone card with a photo,
# and a card without number or email (listed in the confirmation, left out).
printf '%s\r\n' 'BEGIN:VCARD' 'VERSION:2.1' \
  'N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=B1=B1=E7=94=B0;=E8=8A=B1=E5=AD=90;;;' \
  'TEL;CELL;PREF:090-1111-2222' 'END:VCARD' \
  'BEGIN:VCARD' 'VERSION:3.0' 'FN:Xdrive Appleseed' 'item1.EMAIL;type=INTERNET;type=pref:johnny@mac.com' \
  'TEL;type=CELL;type=VOICE:(408) 555-0100' 'PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAASABIAAD' ' /4QBMRXhpZg' \
  'END:VCARD' 'BEGIN:VCARD' 'VERSION:3.0' 'FN:Nothing' 'END:VCARD' >"$work/mine.vcf"
start_phone
start_program
for _ in $(seq 30); do
  click "$window" 544 442
  click "$window" 470 126  # "write to the phone"
  selection=$(visible '^電話帳・グループ書き込み$') && break
  sleep 0.5
done
[ -n "$selection" ] || fail "the overwrite did not open its file selection"
# Qt's "Open" dialog, in the editor's language.
open_title='^(開く|Open)$'
for _ in $(seq 10); do
  click "$selection" 407 99
  wait_for 30 visible "$open_title" && break
done
open_dialog=$(visible "$open_title") || fail "no Open dialog"
focus_window "$open_dialog"
xdotool key ctrl+a
xdotool type --delay 10 "$work/mine.vcf"
xdotool key Return
wait_for 300 bash -c "! xdotool search --onlyvisible --name '$open_title'" || fail "Open did not take mine.vcf"
# OK checks the file; the confirmation (which may have grown to list what
# the cards lose) takes Return once it has the keyboard.
click_until_gone "$selection" '^電話帳・グループ書き込み$' 305 271
wait_for 300 visible '^書き込みの確認$' || fail "no confirmation of the overwrite"
focus_window "$(visible '^書き込みの確認$')"
xdotool key Return
hex() { python3 -c 'import sys; print("".join("%04X" % ord(c) for c in sys.argv[1]))' "$1"; }
wait_for 900 grep -q "$(hex 'Xdrive Appleseed')" "$work/book.txt" || fail "the phone did not get the cards"
wait_for 100 grep -q '^start-c,2$' "$work/book.txt" || fail "the phone's book: $(head -n1 "$work/book.txt")"
grep -q "$(hex '山田花子')" "$work/book.txt" || fail "the Android card is missing"
grep -q "$(hex 'Nothing')" "$work/book.txt" && fail "the card without data reached the phone"
stop_program
if grep -E 'QObject|QWidget|QPixmap|thread|Cannot' "$work/contactdeck.log"; then
  fail "Qt warned"
fi
echo "passed: a save through the real dialogs equals zrtool's byte for byte;" \
  "a phone silent after 40 contacts gave the stall box, no Qt warning, the earlier files unchanged;" \
  "a save to .vcf equals zrtool's; an overwrite from a .vcf chosen in the Open dialog reached the phone"
