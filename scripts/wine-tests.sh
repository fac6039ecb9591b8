#!/usr/bin/env bash
# Runs the cross-compiled Windows backend tests under Wine: a private WINEPREFIX, the tests'
# PulseAudio daemon through PULSE_SERVER (with a 1 kHz tone playing into its virtual
# microphone), a private Xvfb display for GDI and hotkeys, then the JPEG check of the grab.
#
#   wine-tests.sh TESTS_EXE WORK_DIR PULSE_DIR GRAB_TO_JPEG
#
# Exit 77 (a skip for CTest) when Wine or the cross build is missing, except under CI=true,
# where that is a failure.
set -uo pipefail

exe=${1:?tests exe}
work=${2:?work dir}
pulse_dir=${3:?pulse dir}
grab_to_jpeg=${4:?grab_to_jpeg}
screen_size=1280x720

unavailable() {
  echo "wine-tests: $1" >&2
  if [ "${CI:-}" = "true" ]; then exit 1; fi
  echo "wine-tests: skipped (scripts/install-deps.sh installs Wine and MinGW-w64)" >&2
  exit 77
}

command -v wine >/dev/null 2>&1 || unavailable "wine is not installed"
[ -f "$exe" ] || unavailable "$exe was not built (is x86_64-w64-mingw32-g++-posix installed?)"
for tool in Xvfb sox pacat; do
  command -v "$tool" >/dev/null 2>&1 || unavailable "$tool is not installed"
done

mkdir -p "$work"
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko download offers and no menu entries: nothing may wait for a click.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export PULSE_SERVER="unix:$pulse_dir/native"
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

pids=()
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and writes it to the pipe.
exec {display_fd}<> <(:)
Xvfb -displayfd "$display_fd" -screen 0 "${screen_size}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 15 -u "$display_fd" display || unavailable "Xvfb did not start"
export DISPLAY=":$display"

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-tests: creating $WINEPREFIX"
  timeout 180 wineboot -i >"$work/wineboot.log" 2>&1 || unavailable "Wine cannot start: $(tail -3 "$work/wineboot.log")"
fi

sox -q -n -t raw -r 16000 -e signed -b 16 -c 1 - synth 300 sine 1000 vol 0.5 2>/dev/null |
  pacat --playback --device=mic_feed --format=s16le --rate=16000 --channels=1 --latency-msec=20 &
pids+=($!)

grab="$work/grab.bgrx"
rm -f "$grab" "$work/grab.jpg"
QUILLON_SCREEN_SIZE=$screen_size QUILLON_HOST_NAME=$(hostname) QUILLON_GRAB_FILE="$grab" \
  timeout 240 wine "$exe" --gtest_color=no
status=$?
[ $status -eq 0 ] || exit $status

# The GDI grab encoded as the program encodes screenshots: a JFIF JPEG.
"$grab_to_jpeg" "$grab" "$work/grab.jpg" || exit 1
header=$(head -c 20 "$work/grab.jpg" | od -An -tx1 | tr -d ' \n')
expected=ffd8ffe000104a46494600010100000100010000
if [ "$header" != "$expected" ]; then
  echo "wine-tests: the grab's JPEG starts $header, not $expected" >&2
  exit 1
fi
echo "wine-tests: the GDI grab encodes to a JFIF JPEG of $(stat -c %s "$work/grab.jpg") bytes"
