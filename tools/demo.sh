#!/usr/bin/env bash
# The demo run of `make demo`: builds a synthetic firmware image and shows
# what the upgrader makes of it. Argument: the build folder.
set -euo pipefail
build=${1:-build/release}
"$build/tools/zrtool/zrtool" help

# A firmware image as the upgrader would load it on START: plain, zipped,
# and one the upgrader refuses.
demo_dir=$(mktemp -d "${TMPDIR:-/tmp}/zr-demo.XXXXXX")
trap 'rm -rf "$demo_dir"' EXIT
mkimage="$build/tools/mkimage/zr-mkimage"
zrtool="$build/tools/zrtool/zrtool"
"$mkimage" -o "$demo_dir/ZRM_v2.15_demo.bin" --size 3M --fill random --demo
"$mkimage" -o "$demo_dir/demo.zip" --size 3M --demo --zip ZRM_v2.15_demo.bin
"$mkimage" -o "$demo_dir/wrong.bin" --size 64K --fill zero --mmi ZRM_v2.15_ML_KQ
for image in ZRM_v2.15_demo.bin demo.zip wrong.bin; do
  echo
  echo "== zrtool image-info $image"
  "$zrtool" image-info "$demo_dir/$image" || echo "(exit code $?)"
done
echo
echo "== zrtool image-info --json demo.zip"
"$zrtool" image-info --json "$demo_dir/demo.zip"

# Port discovery against simulated phones: a ZR-MAX behind the adapter and a
# legacy ZR phone register themselves in a .reg file, as Windows would list
# them; zrtool reads that file the way the upgrader reads the registry.
echo
echo "== zrtool ports (simulated ZR-MAX on COM7, legacy ZR on ttyACM0)"
export ZR_REGISTRY="$demo_dir/machine.reg" ZR_DEVICE_DIR="$demo_dir"
phonesim="$build/tools/phonesim/zr-phonesim"
"$phonesim" --dir "$demo_dir" --port COM7 --baud 0 >/dev/null &
sim_adapter=$!
"$phonesim" --dir "$demo_dir" --port ttyACM0 --phone legacy >/dev/null &
sim_legacy=$!
trap 'kill $sim_adapter $sim_legacy 2>/dev/null; wait $sim_adapter $sim_legacy 2>/dev/null; rm -rf "$demo_dir"' EXIT
for _ in $(seq 50); do
  [ -e "$demo_dir/COM7" ] && [ -e "$demo_dir/ttyACM0" ] && "$zrtool" ports --no-legacy | grep -q COM7 && break
  sleep 0.1
done
"$zrtool" ports
"$zrtool" ports --json

# The AT channel (libModemLink) against the simulated phone: firmware text,
# boot state, the whole address book and group list, then the reset.
modem_dir=$(mktemp -d)
"$build/tools/phonesim/zr-phonesim" --dir "$modem_dir" --port COM7 --phone editor \
  --firmware "ZRM_v1.2.4_JP_KQ 2024/01/10" --reset-delay 1000 &
modem_sim=$!
for _ in $(seq 100); do [ -e "$modem_dir/COM7" ] && break; sleep 0.05; done
ZR_DEVICE_DIR=$modem_dir "$build/tools/zrtool/zrtool" modem --port COM7 sysboot sysver ggmr pwr-off ab-down gp-down reset
kill "$modem_sim"; wait "$modem_sim" || true
rm -rf "$modem_dir"

# A whole firmware upgrade: a simulated ZR-MAX phone (normal software, the
# reset into download mode, the download agent) on a line paced like the
# real one, found through the registry and upgraded by zrtool.
echo
echo "== zrtool upgrade (simulated ZR-MAX on COM7, 3 MiB image)"
upgrade_dir=$(mktemp -d)
"$mkimage" -o "$upgrade_dir/ZRM_v2.15_demo.bin" --size 3M --demo
"$phonesim" --dir "$upgrade_dir" --port COM7 --baud 0 --pace host --phone zrmax \
  --registry "$upgrade_dir/machine.reg" --flash-out "$upgrade_dir/flash.bin" >/dev/null &
upgrade_sim=$!
for _ in $(seq 100); do [ -e "$upgrade_dir/COM7" ] && break; sleep 0.05; done
upgrade_status=0
ZR_DEVICE_DIR=$upgrade_dir ZR_REGISTRY=$upgrade_dir/machine.reg \
  "$zrtool" upgrade --image "$upgrade_dir/ZRM_v2.15_demo.bin" || upgrade_status=$?
# Same boot software on both sides: everything after the bootloader area
# (256 KiB) was sent.
if [ "$upgrade_status" -eq 0 ] && cmp -s <(tail -c +262145 "$upgrade_dir/ZRM_v2.15_demo.bin") \
                                          <(tail -c +262145 "$upgrade_dir/flash.bin"); then
  echo "The phone's flash holds the image (after its bootloader area)."
else
  echo "(upgrade failed: exit code $upgrade_status)"
fi
kill "$upgrade_sim"; wait "$upgrade_sim" || true
rm -rf "$upgrade_dir"

# The older ZR phone's legacy path: its normal software is switched into the
# bootloader, which erases (its boot area last, since the image brings
# another boot software) and takes the image in 2 KiB blocks; the simulated
# flash is compared with the image afterwards, and the phone must start its
# new software.
echo
echo "== zrtool upgrade (simulated older ZR phone on ttyACM0, 512 KiB legacy image)"
legacy_dir=$(mktemp -d)
"$mkimage" -o "$legacy_dir/ZR_1.23_demo.bin" --size 512K --fill random --legacy ZR_1.23_R0_KQ
"$phonesim" --dir "$legacy_dir" --port ttyACM0 --phone legacy --registry "$legacy_dir/machine.reg" \
  --version ZR_1.22_R0_KQ --nv NV_VER0105 --boot-header DW_VER0.90 --erase-ms 2200 \
  --flash-out "$legacy_dir/flash.bin" --state-out "$legacy_dir/state" >/dev/null &
legacy_sim=$!
for _ in $(seq 100); do [ -e "$legacy_dir/ttyACM0" ] && break; sleep 0.05; done
legacy_status=0
ZR_DEVICE_DIR=$legacy_dir ZR_REGISTRY=$legacy_dir/machine.reg \
  "$zrtool" upgrade --image "$legacy_dir/ZR_1.23_demo.bin" --yes || legacy_status=$?
# The phone writes its flash once it restarts after the writes.
for _ in $(seq 40); do [ -e "$legacy_dir/flash.bin" ] && break; sleep 0.1; done
for _ in $(seq 40); do [ "$(cat "$legacy_dir/state" 2>/dev/null)" = normal ] && break; sleep 0.1; done
if [ "$legacy_status" -eq 0 ] && cmp -s "$legacy_dir/ZR_1.23_demo.bin" "$legacy_dir/flash.bin"; then
  echo "The older phone's flash holds the image."
else
  echo "(legacy upgrade failed: exit code $legacy_status)"
fi
echo "The older phone is now: $(cat "$legacy_dir/state" 2>/dev/null || echo unknown)"
kill "$legacy_sim"; wait "$legacy_sim" || true
rm -rf "$legacy_dir"

# ContactDeck's transfers against the simulated editor phone, found through
# the registry file as ContactDeck finds it: save the phone's address book
# and groups, overwrite them from edited CSV files (the phone's lists go to
# the backup files first), then save again to see the phone's new lists.
echo
echo "== zrtool contacts save / overwrite (simulated phone on COM8)"
(
  contacts_dir="$demo_dir/contacts"
  mkdir -p "$contacts_dir"
  "$phonesim" --dir "$contacts_dir" --port COM8 --phone editor --registry "$contacts_dir/machine.reg" \
    --reset-delay 300 >/dev/null &
  contacts_sim=$!
  trap 'kill $contacts_sim 2>/dev/null; wait $contacts_sim 2>/dev/null' EXIT
  # The phone resets after every transfer: wait until its port is back.
  phone_ready() {
    for _ in $(seq 40); do [ -e "$contacts_dir/COM8" ] || break; sleep 0.05; done
    for _ in $(seq 100); do [ -e "$contacts_dir/COM8" ] && break; sleep 0.05; done
  }
  contacts() {
    ZR_REGISTRY="$contacts_dir/machine.reg" ZR_DEVICE_DIR="$contacts_dir" XDG_DATA_HOME="$contacts_dir/data" \
      "$zrtool" contacts "$@" --lang en
  }
  for _ in $(seq 100); do [ -e "$contacts_dir/COM8" ] && break; sleep 0.05; done
  contacts save --addrbook "$contacts_dir/addrbook.csv" --groups "$contacts_dir/groups.csv"
  cat "$contacts_dir/addrbook.csv" "$contacts_dir/groups.csv"

  # Edit the files: rename a contact, add one, rename a group.
  sed -e 's/^1,Taro,/1,Taro Yamada,/' "$contacts_dir/addrbook.csv" > "$contacts_dir/edited_addrbook.csv"
  printf '4,Demo Desk,desk@zr.jp,Office,,+1-555-0100,,,,,\r\n' >> "$contacts_dir/edited_addrbook.csv"
  sed -e 's/^1,Group1,1,/1,Family,5,/' "$contacts_dir/groups.csv" > "$contacts_dir/edited_groups.csv"
  phone_ready
  echo
  echo "== zrtool contacts overwrite --yes (edited files)"
  contacts overwrite --addrbook "$contacts_dir/edited_addrbook.csv" --groups "$contacts_dir/edited_groups.csv" --yes
  echo "-- backups of the phone's lists before the overwrite:"
  cat "$contacts_dir/data/ContactDeck/backup_addrbook.csv" "$contacts_dir/data/ContactDeck/backup_groups.csv"
  phone_ready
  echo
  echo "== zrtool contacts save (the phone after the overwrite)"
  contacts save --addrbook "$contacts_dir/after.csv" --groups "$contacts_dir/after_groups.csv"
  cat "$contacts_dir/after.csv" "$contacts_dir/after_groups.csv"
)
