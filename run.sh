#!/usr/bin/env bash
# Builds the release client and starts it. The client names its data files (settings, drafts, key
# files, history database, media cache, log) relative to its working directory, so it runs in
# ${XDG_DATA_HOME:-$HOME/.local/share}/vyn and writes none of them into the checkout; only its
# record of time in voice, voice_sessions.log, is kept beside the program, in build/bin/.
#
#   ./run.sh [client arguments]   installs what is missing, builds, starts vyn_client; a relative
#                                 "--connect file.vyn" is found from the folder run.sh was called in
#   ./run.sh --demo [2]           also builds the test server, starts it on a free loopback port with
#                                 demo accounts (alice owns the server and administers it), channels
#                                 and history and a voice channel whose media goes through the
#                                 server's UDP relay (on a free port too), and starts a client for
#                                 the first demo account (two clients with "2": one per account),
#                                 each in its own folder under
#                                 .../vyn-demo; the server stops when the clients have exited, or on
#                                 Ctrl+C
#
# The client is an X11 program: without a reachable X display the script says so first. A client
# that exits with a failure has the error lines of its run's log shown here, and its exit status
# becomes the script's.
#
# VYN_BIN_DIR=<folder> runs the programs already built there instead (tests point it at their own
# build): nothing is installed or built then.
set -euo pipefail

caller_dir=$(pwd)
source_dir=$(cd "$(dirname "$0")" && pwd)

say() { echo "[run.sh] $*"; }
fail() { echo "[run.sh] $*" >&2; exit 1; }

# Data folders follow the XDG base directories; a relative XDG_DATA_HOME is ignored (the XDG
# base-directory rules require absolute paths).
if [[ "${XDG_DATA_HOME:-}" == /* ]]; then
  data_root=$XDG_DATA_HOME
elif [ -n "${HOME:-}" ]; then
  data_root=$HOME/.local/share
else
  fail "Neither XDG_DATA_HOME nor HOME is set: no place for the client's data folder"
fi

# The folder holds key files and a saved password proof: only its owner may enter it.
private_folder() {
  mkdir -p "$1" && chmod 700 "$1"
}

demo=0
demo_clients=1
if [ "${1:-}" = "--demo" ]; then
  demo=1
  shift
  if [ $# -gt 0 ]; then
    case "$1" in
      1 | 2) demo_clients=$1; shift ;;
    esac
  fi
  [ $# -eq 0 ] || fail "usage: ./run.sh --demo [2]"
fi

# ---- build (one line per step; a failing step shows its whole output) ----
if [ -n "${VYN_BIN_DIR:-}" ]; then
  bin_dir=$(cd "$VYN_BIN_DIR" && pwd)
else
  build_dir=$source_dir/build
  bin_dir=$build_dir/bin
  mkdir -p "$build_dir"
  build_log=$build_dir/run.log
  : >"$build_log"
  step() {
    local what=$1
    shift
    say "$what"
    if ! "$@" >>"$build_log" 2>&1; then
      echo "[run.sh] Failed: $what. Its output (also in $build_log):" >&2
      cat "$build_log" >&2
      exit 1
    fi
  }
  targets=(vyn_client vyn_stream_preview)
  [ $demo -eq 0 ] || targets+=(vyn_test_server)
  step "Checking the Debian packages (installs what is missing)" "$source_dir/scripts/install-deps"
  # The test server is defined together with the tests; only the targets named below are built,
  # so no test program is compiled here.
  step "Configuring the release build in build/" \
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZENTH_TESTS=ON -DZENTH_BENCH=OFF
  # The build's line says what is coming: a first build (no programs yet) takes about ten minutes on
  # a few cores; a later one compiles only what changed, often nothing. (Ninja cannot tell that in
  # advance: its dry run stops at the check of the source folders that every build does first.)
  first_build=0
  for target in "${targets[@]}"; do
    [ -x "$bin_dir/$target" ] || first_build=1
  done
  build_line="Updating ${targets[*]} (only what changed is compiled)"
  [ $first_build -eq 0 ] || build_line="Building ${targets[*]} (a first build takes about ten minutes on a few cores)"
  step "$build_line" cmake --build "$build_dir" --target "${targets[@]}"
fi

# ---- what a failing client leaves the terminal ----

# True when the X display that DISPLAY names accepts connections, as far as can be told without an
# X program: a local display's socket (a file or, on Linux, an abstract one), a remote display's TCP
# port. A form not understood here counts as reachable: the client will say more.
display_reachable() {
  local display=$1 host number
  [[ "$display" =~ ^([^:]*):([0-9]+)(\.[0-9]+)?$ ]] || return 0
  host=${BASH_REMATCH[1]}
  number=${BASH_REMATCH[2]}
  if [ -z "$host" ] || [ "$host" = unix ]; then
    [ -S "/tmp/.X11-unix/X$number" ] && return 0
    grep -q "@/tmp/.X11-unix/X$number\$" /proc/net/unix 2>/dev/null
    return
  fi
  [[ "$host" == /* ]] && return 0  # a socket path given as the host
  timeout 3 bash -c 'exec 3<>"/dev/tcp/$1/$2"' _ "$host" $((6000 + number)) 2>/dev/null
}

# One line when the client will find no X display (unless another video driver was chosen for it).
check_display() {
  case "${SDL_VIDEODRIVER:-x11}" in x11 | "") ;; *) return 0 ;; esac
  if [ -z "${DISPLAY:-}" ]; then
    say "No X display: DISPLAY is not set, and vyn_client needs one (start it in a desktop session, or over ssh -X)" >&2
  elif ! display_reachable "$DISPLAY"; then
    say "No X display: DISPLAY=$DISPLAY cannot be reached, and vyn_client needs one" >&2
  fi
}

# "inode size" of a log before a client starts, so that the lines of that run can be found later
# (a log the client rotated at start is a new file, read from its beginning).
log_mark() {
  stat -c '%i %s' "$1" 2>/dev/null || echo "0 0"
}

# After a client exited with a failure: its status, the log's path and the error lines that run
# wrote there (its last lines when none is marked as an error).
report_failed_client() {
  local who=$1 status=$2 log=$3 mark=$4 inode size lines
  read -r inode size <<<"$mark"
  [ "$(stat -c %i "$log" 2>/dev/null || echo 0)" = "$inode" ] || size=0
  if [ "$status" -gt 128 ]; then
    echo "[run.sh] $who was ended by signal $((status - 128)); its log: $log" >&2
  else
    echo "[run.sh] $who exited with status $status; its log: $log" >&2
  fi
  [ -f "$log" ] || return 0
  lines=$(tail -c +$((size + 1)) "$log" | grep -E '\[ERROR\]|ERROR:|[Ff]ailed|Ignoring' | tail -n 20 || true)
  [ -n "$lines" ] || lines=$(tail -c +$((size + 1)) "$log" | tail -n 10)
  [ -z "$lines" ] || sed 's/^/    /' <<<"$lines" >&2
}

check_display

# ---- the client on the user's own data ----
if [ $demo -eq 0 ]; then
  args=()
  while [ $# -gt 0 ]; do
    if [ "$1" = "--connect" ] && [ $# -ge 2 ]; then
      file=$2
      [[ "$file" == /* ]] || file=$caller_dir/$file
      args+=("$1" "$file")
      shift 2
    else
      args+=("$1")
      shift
    fi
  done
  data_dir=$data_root/vyn
  private_folder "$data_dir" || fail "Cannot create the data folder $data_dir"
  cd "$data_dir"
  say "Starting vyn_client in $data_dir (its log: vyn_client.log there)"
  mark=$(log_mark "$data_dir/vyn_client.log")
  status=0
  "$bin_dir/vyn_client" "${args[@]}" || status=$?
  [ "$status" -eq 0 ] || report_failed_client vyn_client "$status" "$data_dir/vyn_client.log" "$mark"
  exit "$status"
fi

# ---- demo: test server and clients, each client in a fresh folder of its own ----
demo_dir=$data_root/vyn-demo
private_folder "$demo_dir" || fail "Cannot create the demo folder $demo_dir"
demo_dir=$(cd "$demo_dir" && pwd -P)  # as /proc shows the processes' folders: links resolved
pid_file=$demo_dir/pids

# One demo at a time: the lock is held while this script runs (its children do not inherit it).
exec 9>"$demo_dir/lock"
flock -n 9 || fail "Another ./run.sh --demo is running; close its client windows first"

# True while the process runs under the given name in the demo folder (a zombie does not count,
# nor a reused pid: every demo process works in that folder, none of the user's own).
runs_as() {
  local pid=$1 name=$2 comm state cwd
  comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
  state=$(sed -n 's/^[^)]*) \(.\).*/\1/p' "/proc/$pid/stat" 2>/dev/null) || return 1
  cwd=$(readlink "/proc/$pid/cwd" 2>/dev/null) || return 1
  [ "$comm" = "$name" ] && [ "$state" != Z ] && [[ "$cwd" == "$demo_dir"* ]]
}

# SIGTERM, up to 5 s to finish (a client saves its settings and drafts), then SIGKILL.
stop_process() {
  local pid=$1 name=$2 i
  runs_as "$pid" "$name" || return 0
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 50; i++)); do
    runs_as "$pid" "$name" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
}

# A demo whose script was killed leaves its server and clients behind: the lock is ours, so every
# process still named in the pid file is stale.
if [ -f "$pid_file" ]; then
  while read -r name pid; do
    case "$name" in
      vyn_test_server | vyn_client) [[ "$pid" =~ ^[0-9]+$ ]] && stop_process "$pid" "$name" ;;
    esac
  done <"$pid_file"
  rm -f "$pid_file"
fi

server_pid=""
client_pids=()
cleanup() {
  local pid
  trap '' INT TERM HUP  # a second Ctrl+C must not cut the clean-up short
  for pid in "${client_pids[@]}"; do stop_process "$pid" vyn_client; done
  [ -z "$server_pid" ] || stop_process "$server_pid" vyn_test_server
  wait 2>/dev/null || true
  rm -f "$pid_file"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

users=(alice bob carol)
passwords=(demo-alice demo-bob demo-carol)
totp_secret=JBSWY3DPEHPK3PXP

server_log=$demo_dir/server.log
: >"$server_log"  # exists before the server (a background job) opens it
(cd "$demo_dir" && exec "$bin_dir/vyn_test_server" --user "alice:${passwords[0]}" --user "bob:${passwords[1]}" \
  --user "carol:${passwords[2]}" --totp "carol:$totp_secret" --owner alice --channels 5 --seed-messages 60 \
  --voice-channels 1 --media-relay 0) \
  </dev/null >"$server_log" 2>&1 9>&- &
server_pid=$!
echo "vyn_test_server $server_pid" >>"$pid_file"

# The server picks free ports and prints them: its own, then its media relay's, the voice channel's
# way for voice, soundboard and screen share.
port=""
relay=""
for ((i = 0; i < 200; i++)); do
  port=$(sed -n 's/^\[Peer\] Listening on 127\.0\.0\.1:\([0-9][0-9]*\) .*/\1/p' "$server_log" || true)
  relay=$(sed -n 's/^\[Peer\] Media relay on UDP //p' "$server_log" || true)
  [ -z "$port" ] || [ -z "$relay" ] || break
  runs_as "$server_pid" vyn_test_server || break
  sleep 0.1
done
if [ -z "$port" ] || [ -z "$relay" ]; then
  echo "[run.sh] The demo server did not start. Its output:" >&2
  cat "$server_log" >&2
  exit 1
fi
fingerprint=$(sed -n 's/^\[Peer\] Fingerprint: //p' "$server_log" || true)

for ((i = 0; i < demo_clients; i++)); do
  user=${users[$i]}
  dir=$demo_dir/$user
  rm -rf "$dir"
  private_folder "$dir"
  # The login screen starts with the demo account's name filled in.
  echo "username=$user" >"$dir/vyn_settings.ini"
  (cd "$dir" && exec "$bin_dir/vyn_client" --host 127.0.0.1 --port "$port") </dev/null >/dev/null 2>&1 9>&- &
  client_pids+=($!)
  echo "vyn_client $!" >>"$pid_file"
done

say "Demo server on 127.0.0.1:$port (key fingerprint ${fingerprint:-none}), log: $server_log"
say "Voice channel \"Voice 1\" (voice, soundboard, screen share) through the server's media relay on UDP $relay"
say "Demo accounts (any other name can register):"
echo "    alice  password ${passwords[0]} (the server's owner and administrator: the Admin tab)"
echo "    bob    password ${passwords[1]}"
echo "    carol  password ${passwords[2]}, then a one-time code of the TOTP secret $totp_secret"
echo "           (an authenticator app, or: oathtool --totp -b $totp_secret)"
if [ "$demo_clients" -eq 2 ]; then
  say "Two clients: alice and bob, in $demo_dir/{alice,bob}"
else
  say "Client data in $demo_dir/alice ('./run.sh --demo 2' opens a second client for bob)"
fi
say "Close the client window (or press Ctrl+C here) to end the demo"

# Each client's status, in start order; the first failure becomes the script's. Each client's folder
# was made afresh for this run, so all of its log is this run's.
status=0
for ((i = 0; i < ${#client_pids[@]}; i++)); do
  client_status=0
  wait "${client_pids[$i]}" || client_status=$?
  if [ "$client_status" -ne 0 ]; then
    report_failed_client "vyn_client (${users[$i]})" "$client_status" "$demo_dir/${users[$i]}/vyn_client.log" "0 0"
    [ "$status" -ne 0 ] || status=$client_status
  fi
done
say "Clients closed; stopping the demo server"
exit "$status"
