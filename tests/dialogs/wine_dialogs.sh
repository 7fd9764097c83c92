#!/usr/bin/env bash
# Plays the user of the Win32 settings dialogs: starts a virtual X server,
# runs each test of the Windows program wine_dialogs.exe under Wine (a Wine
# prefix of its own, whose desktop is on that server), waits for the dialog,
# saves a screenshot of it as a PNG and drives it with xdotool. Exits 77
# (skipped) when wine, Xvfb, xdotool or ImageMagick's import is missing.
#   wine_dialogs.sh PROGRAM.exe PREFIX-DIR SCREENSHOT-DIR
set -uo pipefail
exe=$1 prefix=$(realpath -m "$2") shots=$(realpath -m "$3")
for tool in wine wineserver winepath Xvfb xvfb-run xdotool import; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
mkdir -p "$shots" "$prefix"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
export ZUCLR_WINE_DIALOGS=1

# Xvfb prints its display number once it is ready; its process id comes
# on the same pipe, in either order.
exec 3< <(Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>&1 2>/dev/null & echo "pid $!")
xvfb= display=
for _ in 1 2; do
  read -r -t 30 line <&3 || break
  if [[ $line == pid\ * ]]; then xvfb=${line#pid }; else display=$line; fi
done
[[ -n $display ]] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=:$display
cleanup() { wineserver -k 2>/dev/null; kill "$xvfb" 2>/dev/null; }
trap cleanup EXIT
# A prefix made here, so that its desktop is on this display.
[[ -f $prefix/.ready ]] || { wineboot -i >/dev/null 2>&1; wineserver -w; touch "$prefix/.ready"; }

window=
# Waits for a visible top-level window with this exact title and gives it
# the keyboard.
wait_for() {
  window=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)
  [[ -n $window ]] || { echo "no window \"$1\""; return 1; }
  xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
  sleep 0.5
}
keys() { xdotool key --clearmodifiers --delay 120 "$@"; sleep 0.3; }
type_text() { xdotool type --delay 50 "$1"; sleep 0.3; }
shot() { sleep 0.4; import -window "$window" "$shots/$1.png"; }

table_unix=$shots/lab_to_rgb_table.tif
: > "$table_unix"
export ZUCLR_DIALOG_TABLE=$(winepath -w "$table_unix" 2>/dev/null)

play_CmykByKeyboard() {
  wait_for "CMYK color settings" || return 1
  shot win_cmyk_dialog_open
  keys Tab; type_text 500; keys Up Up Down
  keys alt+t alt+o
  shot win_cmyk_dialog_rgb_source
  keys Return
}
play_LabCustomWhite() {
  wait_for "CIELab color settings" || return 1
  shot win_lab_dialog_open
  keys alt+m Down alt+w Home
  keys alt+x; type_text 0.3127
  keys alt+y; type_text 0.329
  shot win_lab_dialog_custom_white
  keys Return
}
play_LabRgbTableFromTheFileDialog() {
  wait_for "CIELab color settings" || return 1
  keys alt+m End alt+l alt+g Tab space
  wait_for "Open destination RGB image" || return 1
  shot win_lab_dialog_rgb_table_chooser
  type_text "$ZUCLR_DIALOG_TABLE"; keys Return
  wait_for "CIELab color settings" || return 1
  sleep 1.5  # the dialog repaints what the file dialog covered
  shot win_lab_dialog_rgb_table
  # Enter on the focused "..." would open the file dialog again; from the
  # method list it presses OK.
  keys alt+m Return
}
play_EscapeCancelsOverAMissingOwner() {
  wait_for "CMYK color settings" || return 1
  keys Down alt+t Escape
}
play_LabOverAnOwnerWindow() {
  wait_for "CIELab color settings" || return 1
  shot win_lab_dialog_over_owner
  keys space
}

status=0
for test in CmykByKeyboard LabCustomWhite LabRgbTableFromTheFileDialog \
            EscapeCancelsOverAMissingOwner LabOverAnOwnerWindow; do
  echo "== $test"
  wine "$exe" --gtest_filter="WineDialogs.$test" >"$shots/$test.log" 2>&1 &
  program=$!
  "play_$test" || status=1
  # A script that left a dialog open must not hang the test.
  for _ in $(seq 100); do kill -0 "$program" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$program" 2>/dev/null; then
    echo "the dialog is still open after the script"
    for _ in 1 2 3; do xdotool key Escape; sleep 0.5; done
    status=1
  fi
  wait "$program" || status=1
  grep -E '^\[  (FAILED|PASSED|SKIPPED)|Failure|Expected|Which is|actual|  ' "$shots/$test.log" | head -40
done
exit $status
