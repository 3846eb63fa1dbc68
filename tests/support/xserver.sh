# Shared set-up of the scripts that drive a program on a real X server (Xvfb)
# with real input (xdotool). Sourced, not run: it checks the tools (exit 77,
# skipped, where one is missing), makes $work (removed on exit with every
# process in $pids) and defines wait_for, fail, start_xserver, visible and
# focus_window.
#
# Every step waits for what it acts on (a window shown, the keyboard focus,
# a file written), never for a fixed time: on a busy machine a window can take
# seconds to come up, and keys typed before it has the focus land elsewhere.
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

# The first shown window whose title matches; fails when there is none.
visible() {
  local id
  id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1)
  [ -n "$id" ] && echo "$id"
}

# Gives window $1 the keyboard focus and waits until the X server reports it
# there, so that the keys sent next reach it; fails after 10 s.
focus_window() {
  local id=$1
  for _ in $(seq 100); do
    xdotool windowfocus "$id" 2>/dev/null
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ] && return 0
    sleep 0.1
  done
  fail "window $id ($(xdotool getwindowname "$id" 2>/dev/null)) never took the keyboard focus"
}
