# Shared set-up of the scripts that drive a program on a real X server (Xvfb)
# with real input (xdotool). Sourced, not run: it checks the tools (exit 77,
# skipped, where one is missing), makes $work (removed on exit with every
# process in $pids) and defines wait_for, fail and start_xserver.
#
# Set program_log to the file whose tail `fail` shows.

command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v python3 >/dev/null || {
  echo "Xvfb, xdotool or python3 missing: skipped"
  exit 77
}

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  echo "--- the program's output:"
  tail -n 30 "$program_log"
  exit 1
}

# Waits up to $1 tenths of a second for the command that follows to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# Starts Xvfb with a screen of $1 (WIDTHxHEIGHTxDEPTH) and any further Xvfb
# arguments, and exports its DISPLAY; exits 77 when no server comes up.
start_xserver() {
  local screen=$1
  shift
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp "$@" >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for 100 test -s "$work/display" || {
    echo "no X server started: skipped"
    exit 77
  }
  export DISPLAY=":$(head -n1 "$work/display")"
}
