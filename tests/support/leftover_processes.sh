#!/usr/bin/env bash
# leftover_processes.sh MARK
#
# Run after the suite ran with ZR_TEST_RUN=MARK in its environment: every
# process still running with that mark (a simulator, an X server, a program
# a test started) was left behind by a test. Lists them, ends them, and fails
# when there was one. Processes get a few seconds to finish ending first.
set -u
mark=$1

marked() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$pid" = $$ ] && continue
    { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "ZR_TEST_RUN=$mark" && echo "$pid"
  done
}

for _ in $(seq 50); do
  [ -z "$(marked)" ] && exit 0
  sleep 0.1
done
pids=$(marked)
[ -z "$pids" ] && exit 0
echo "FAILED: the suite left these processes running:"
for pid in $pids; do
  echo "  $pid: $({ tr '\0' ' ' <"/proc/$pid/cmdline"; } 2>/dev/null)"
done
# shellcheck disable=SC2086 # one id per word
kill $pids 2>/dev/null
sleep 1
# shellcheck disable=SC2086
kill -9 $pids 2>/dev/null
exit 1
