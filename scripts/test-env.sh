#!/usr/bin/env bash
# Test services: a private PulseAudio daemon (as root, without D-Bus) with a null sink as the
# default output and a virtual microphone (the monitor of a second null sink, remapped) as
# the default input; silent playback streams keep both sinks rendering in small blocks.
#
#   test-env.sh pulse-start DIR   start it; clients use PULSE_SERVER=unix:DIR/native
#   test-env.sh pulse-stop DIR    stop it and its playback streams
set -euo pipefail

command=${1:-}
dir=${2:-}
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 pulse-start|pulse-stop DIR" >&2; exit 2; }

pulse_env() {
  export HOME="$dir/home" XDG_RUNTIME_DIR="$dir/runtime" PULSE_RUNTIME_PATH="$dir/runtime/pulse"
  export PULSE_STATE_PATH="$dir/state" PULSE_CONFIG_PATH="$dir/config"
  unset DBUS_SESSION_BUS_ADDRESS
}

case "$command" in
  pulse-start)
    "$0" pulse-stop "$dir" >/dev/null 2>&1 || true
    rm -rf "$dir" && mkdir -p "$dir"/{home,runtime/pulse,state,config}
    chmod 700 "$dir/runtime"
    cat > "$dir/default.pa" <<PA
load-module module-native-protocol-unix socket=$dir/native auth-anonymous=1
load-module module-null-sink sink_name=speakers rate=48000 channels=2 sink_properties=device.description=Speakers
load-module module-null-sink sink_name=mic_feed rate=48000 channels=2 sink_properties=device.description=MicFeed
load-module module-remap-source master=mic_feed.monitor source_name=virtual_mic source_properties=device.description=VirtualMic
set-default-sink speakers
set-default-source virtual_mic
PA
    pulse_env
    pulseaudio --daemonize=yes -n -F "$dir/default.pa" --exit-idle-time=-1 --use-pid-file=yes \
      --log-target=file:"$dir/pulse.log" --disallow-exit=yes
    export PULSE_SERVER="unix:$dir/native"
    for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
    pactl info >/dev/null
    # An idle null sink renders in blocks of about two seconds; silent playback keeps it
    # running in small ones so that new record streams start at once.
    for sink in speakers mic_feed; do
      nohup pacat --playback --device="$sink" --format=s16le --rate=16000 --channels=1 --latency-msec=20 \
        /dev/zero >/dev/null 2>&1 &
      echo $! >> "$dir/players.pid"
    done
    echo "PulseAudio ready: PULSE_SERVER=unix:$dir/native"
    ;;
  pulse-stop)
    if [ -f "$dir/players.pid" ]; then
      while read -r pid; do kill "$pid" 2>/dev/null || true; done < "$dir/players.pid"
      rm -f "$dir/players.pid"
    fi
    if [ -d "$dir/runtime" ]; then
      pulse_env
      PULSE_SERVER="unix:$dir/native" pulseaudio --kill 2>/dev/null || true
      pid_file="$dir/runtime/pulse/pid"
      if [ -f "$pid_file" ]; then kill "$(cat "$pid_file" 2>/dev/null)" 2>/dev/null || true; fi
    fi
    ;;
  *)
    echo "unknown command: $command" >&2
    exit 2
    ;;
esac
