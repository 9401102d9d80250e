# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for the window tests on a real X display, sourced by tarvex-display-test. They work
# the real program the way a user does: the pointer and the keyboard through XTest (xdotool),
# and read back only what a user can: the files, the windows' titles and frames, and texts
# copied to the clipboard.

fail() {
  echo "FAIL: $*" >&2
  shot="${X_STATE}/failure-${case_name}.png"
  import -window root "${shot}" 2>/dev/null && echo "screen at the failure: ${shot}" >&2
  exit 1
}

expect_equal() {  # WHAT ACTUAL EXPECTED
  [ "$2" == "$3" ] || fail "$1: got '$2', expected '$3'"
}

# How many times a wait polls, 50 ms apart: thirty seconds, for slow builds and busy machines
# (under Wine with every core busy, a program has taken more than ten seconds to end).
readonly polls=600

# Polls COMMAND until it succeeds.
wait_until() {
  for _ in $(seq "${polls}"); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# The id of this test's Tarvex's visible window titled exactly TITLE, waited for.
window_titled() {
  local id=""
  for _ in $(seq "${polls}"); do
    id=$(xdotool search --all --pid "${tarvex_pid}" --onlyvisible --name "^$1\$" 2>/dev/null |
      head -n 1) || true  # none yet
    [ -n "${id}" ] && echo "${id}" && return 0
    sleep 0.05
  done
  fail "no window titled '$1'"
}

# The same window, waited for until it is also the active one: the window that the keys typed
# next go to.
active_window_titled() {
  local id
  id=$(window_titled "$1")
  wait_until window_is_active "${id}" || fail "the window titled '$1' did not become active"
  echo "${id}"
}

no_window_titled() {
  ! xdotool search --all --pid "${tarvex_pid}" --onlyvisible --name "^$1\$" >/dev/null 2>&1
}

# Waits until COMMAND prints EXPECTED; fails naming WHAT otherwise. For what the program does in
# its own time: a file rewritten by a run, a window placed by the window manager.
expect_eventually() {  # WHAT EXPECTED COMMAND...
  local what=$1 expected=$2 actual=""
  shift 2
  for _ in $(seq "${polls}"); do
    actual=$("$@")
    [ "${actual}" == "${expected}" ] && return 0
    sleep 0.05
  done
  fail "${what}: got '${actual}', expected '${expected}'"
}

frame_position() { frame_of "$1" | cut -d ' ' -f 1,2; }

# A window's outer frame, as the window manager draws it: "X Y WIDTH HEIGHT".
frame_of() {
  local id=$1 x y width height
  x=$(xwininfo -id "${id}" | awk '/Absolute upper-left X/ {print $NF}')
  y=$(xwininfo -id "${id}" | awk '/Absolute upper-left Y/ {print $NF}')
  width=$(xwininfo -id "${id}" | awk '/^  Width/ {print $NF}')
  height=$(xwininfo -id "${id}" | awk '/^  Height/ {print $NF}')
  local left right top bottom
  read -r left right top bottom < <(xprop -id "${id}" _NET_FRAME_EXTENTS |
    sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
  echo "$((x - left)) $((y - top)) $((width + left + right)) $((height + top + bottom))"
}

# What window ID asks of its frame, in Motif's window manager hints: "FUNCTIONS DECORATIONS".
motif_hints_of() {
  xprop -id "$1" _MOTIF_WM_HINTS |
    sed -n 's/.*= *0x[0-9a-f]*, *\(0x[0-9a-f]*\), *\(0x[0-9a-f]*\).*/\1 \2/p'
}

# Input goes to the program in the order it is sent, and the program takes it in that order: a
# step that depends on what input did waits for its outcome (a window, a file, the clipboard),
# never for a fixed time.

# Clicks at X Y within the client area of window ID. (The pointer rests there a moment first,
# as a hand's does, so that the control sees it come; without --sync, as xdotool waits for a
# motion that never comes when the pointer is already there.)
click_at() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click 1
}

double_click_at() {
  xdotool mousemove --window "$1" "$2" "$3" sleep 0.1 click --repeat 2 --delay 80 1
}

type_text() {
  xdotool type --delay 20 "$1"
}

press() {
  xdotool key "$@"
}

clipboard_is_not() {
  [ "$(xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null)" != "$1" ]
}

# What the focused control holds, copied to the clipboard as a user would: the clipboard holds a
# marker first, and the copy is there once the program has taken the clipboard from it.
copied_text() {
  local marker="tarvex-display-test ${RANDOM}${RANDOM}"
  printf '%s' "${marker}" | xclip -i -selection clipboard
  press ctrl+a ctrl+c
  wait_until clipboard_is_not "${marker}" || fail "nothing was copied"
  xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null
}

# How many windows of this test's Tarvex are visible, popups among them.
visible_windows() {
  xdotool search --all --pid "${tarvex_pid}" --onlyvisible --name '' 2>/dev/null | wc -l
}

more_visible_windows_than() {
  [ "$(visible_windows)" -gt "$1" ]
}

# Starts Tarvex in its own empty home folder and waits for its main window.
start_tarvex() {
  mkdir -p "${work}/home" "${work}/config" "${work}/runtime"
  chmod 700 "${work}/runtime"
  (cd "${work}/films" &&
    exec env HOME="${work}/home" XDG_CONFIG_HOME="${work}/config" \
      XDG_RUNTIME_DIR="${work}/runtime" "${tarvex}" "$@" \
      >"${work}/tarvex.log" 2>&1) &
  tarvex_pid=$!
  main=$(window_titled "Tarvex v1.1")
  wait_until window_is_active "${main}" || fail "the main window did not become active"
  # Clicks go to places in the window: wait until the window manager has put it in its own.
  # Under Wine, the window stands where Wine's idea of a Windows frame puts it, a few pixels off
  # the real one's: there it only has to come to rest.
  if [ -n "${TARVEX_UNDER_WINE:-}" ]; then
    wait_until frame_at_rest "${main}" || fail "the main window's frame did not come to rest"
  else
    expect_eventually "the main window's frame" "120 112" frame_position "${main}"
  fi
}

frame_at_rest() {
  local before
  before=$(frame_of "$1")
  sleep 0.3
  [ "$(frame_of "$1")" == "${before}" ]
}

window_is_active() {
  [ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]
}

# Waits for Tarvex to end; its exit status.
wait_for_exit() {
  for _ in $(seq "${polls}"); do
    kill -0 "${tarvex_pid}" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "${tarvex_pid}" 2>/dev/null && fail "Tarvex did not end"
  wait "${tarvex_pid}"
}

# Controls of the main window: the middle of each, in its client area.
load_button=(309 20)
run_button=(309 60)
exit_button=(309 108)
help_button=(20 44)
minutes_box=(48 75)
seconds_box=(120 75)
thousandths_box=(204 75)
back_button=(144 104)

readonly dialog_title="Открыть файл субтитров"

# PATH as the program names it: under Wine, the Linux root is drive Z:.
program_path() {
  if [ -n "${TARVEX_UNDER_WINE:-}" ]; then
    echo "Z:${1//\//\\}"
  else
    echo "$1"
  fi
}

# Chooses PATH through the file dialog by typing it into the name field and pressing Enter while
# the completion list is still open.
choose_by_typing() {
  click_at "${main}" "${load_button[@]}"
  active_window_titled "${dialog_title}" >/dev/null
  local windows
  windows=$(visible_windows)
  type_text "$(program_path "$1")"
  # Qt's dialog completes the name in a list of its own; Windows' common dialog, under Wine,
  # shows none.
  if [ -z "${TARVEX_UNDER_WINE:-}" ]; then
    wait_until more_visible_windows_than "${windows}" || fail "no completion list came up"
  fi
  press Return
  wait_until no_window_titled "${dialog_title}" || fail "the file dialog did not close"
}

# The window manager's frame around client window ID: its ancestor that is a child of the root.
frame_window_of() {
  local id=$1 parent
  for _ in 1 2 3 4 5; do
    parent=$(xwininfo -tree -id "${id}" | grep "Parent window id")
    if [[ "${parent}" == *"(the root window)"* ]]; then
      printf '0x%x\n' "${id}"
      return 0
    fi
    id=$(awk '{print $4}' <<<"${parent}")
  done
  fail "no frame around ${1}"
}
