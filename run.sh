#!/usr/bin/env bash
# Builds the release client and starts it. The client names its data files (settings, drafts, key
# files, history database, media cache, log) relative to its working directory, so it runs in
# ${XDG_DATA_HOME:-$HOME/.local/share}/vyn and never writes into the checkout.
#
#   ./run.sh [client arguments]   installs what is missing, builds, starts vyn_client; a relative
#                                 "--connect file.vyn" is found from the folder run.sh was called in
#   ./run.sh --demo [2]           also builds the test server, starts it on a free loopback port with
#                                 demo accounts, channels and history, and starts a client for the
#                                 first demo account (two clients with "2": one per account), each in
#                                 its own folder under .../vyn-demo; the server stops when the
#                                 clients have exited, or on Ctrl+C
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
  step "Building ${targets[*]} (the first build takes a few minutes)" \
    cmake --build "$build_dir" --target "${targets[@]}"
fi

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
  exec "$bin_dir/vyn_client" "${args[@]}"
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
  --user "carol:${passwords[2]}" --totp "carol:$totp_secret" --channels 5 --seed-messages 60) \
  </dev/null >"$server_log" 2>&1 9>&- &
server_pid=$!
echo "vyn_test_server $server_pid" >>"$pid_file"

# The server picks a free port and prints it.
port=""
for ((i = 0; i < 200; i++)); do
  port=$(sed -n 's/^\[Peer\] Listening on 127\.0\.0\.1:\([0-9][0-9]*\) .*/\1/p' "$server_log" || true)
  [ -z "$port" ] || break
  runs_as "$server_pid" vyn_test_server || break
  sleep 0.1
done
if [ -z "$port" ]; then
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
say "Demo accounts (any other name can register):"
echo "    alice  password ${passwords[0]}"
echo "    bob    password ${passwords[1]}"
echo "    carol  password ${passwords[2]}, then a one-time code of the TOTP secret $totp_secret"
echo "           (an authenticator app, or: oathtool --totp -b $totp_secret)"
if [ "$demo_clients" -eq 2 ]; then
  say "Two clients: alice and bob, in $demo_dir/{alice,bob}"
else
  say "Client data in $demo_dir/alice ('./run.sh --demo 2' opens a second client for bob)"
fi
say "Close the client window (or press Ctrl+C here) to end the demo"

wait "${client_pids[@]}" || true
say "Clients closed; stopping the demo server"
