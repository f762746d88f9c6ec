#!/usr/bin/env bash
# Builds Quorvel and starts the window on a demo of its own: the reference journal
# service on 127.0.0.1 with its demo users, and a data folder under build-run/demo
# (never the real profiles). Without a display (DISPLAY or WAYLAND_DISPLAY) it
# serves the same demo for quorvel-cli and shows how to use it.
set -euo pipefail
cd "$(dirname "$0")"
# Only the programs, in a build folder of their own: ./test.sh builds the tests in build/.
build=${QUORVEL_RUN_BUILD_DIR:-build-run}
tools/install-deps.sh --run
. tools/ccache.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF "${quorvel_launcher[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)"
# The demo's letters and comments are delivered once: a second run must not
# send them again after the window has fetched (and the service deleted) them.
seed_once() {
    local mark="$demo/service/seeded"
    [ -f "$mark" ] && [ -f "$QUORVEL_DB" ] && return 0
    php service/seed.php --db "$QUORVEL_DB"
    touch "$mark"
}

if [ -x "$build/src/app/quorvel" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    # The window on the embedded default: the reference service on 127.0.0.1 with
    # its demo users, and a data folder of the demo's own (never the real profiles),
    # logged in as anna. The service stops when the window closes.
    if ! command -v php >/dev/null; then
        echo "php is missing: tools/install-deps.sh --run installs php8.2-cli and php8.2-sqlite3." >&2
        exit 1
    fi
    demo="$(pwd)/$build/demo"
    mkdir -p "$demo/service" "$demo/runtime"
    chmod 700 "$demo/runtime"
    export QUORVEL_DB="$demo/service/journal.sqlite"
    seed_once
    port=8080
    if ! php -r 'exit(@stream_socket_server("tcp://127.0.0.1:8080") ? 0 : 1);'; then
        port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];')
    fi
    address=127.0.0.1:$port
    php -S "$address" -t service service/router.php >"$demo/service/server.log" 2>&1 &
    server=$!
    trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
    trap 'exit 0' INT TERM
    for _ in $(seq 50); do
        php -r 'exit(@fsockopen("127.0.0.1", (int)$argv[1]) ? 0 : 1);' "$port" && break
        kill -0 "$server" 2>/dev/null || break
        sleep 0.1
    done
    if ! kill -0 "$server" 2>/dev/null; then
        echo "The service did not start on $address:" >&2
        cat "$demo/service/server.log" >&2
        exit 1
    fi

    export XDG_DATA_HOME="$demo/data" XDG_CONFIG_HOME="$demo/config" XDG_RUNTIME_DIR="$demo/runtime"
    # anna with her password, checking on and her friends fetched: the window's
    # first check at login brings the comments and letters.
    tools/demo-profile.sh "$build/src/cli/quorvel-cli" "$address"
    echo "Quorvel on the reference service http://$address (demo users anna, boris, vera; password = login)."
    echo "Demo data: $demo/data"
    echo "Try first: the Friends, Комментарии and Zimlo tabs; F5 checks again; F1 opens the help page."
    "$build/src/app/quorvel" --service "$address" "$@"
    exit $?
fi
if [ -x "$build/src/app/quorvel" ]; then
    echo "No display (DISPLAY or WAYLAND_DISPLAY) for the window; serving the demo for quorvel-cli instead."
else
    echo "The window is not built (QUORVEL_BUILD_UI is off); serving the demo for quorvel-cli instead."
fi

# Serve the reference journal service on the build's default address and show how
# to drive it with quorvel-cli.
address=127.0.0.1:8080
if ! command -v php >/dev/null; then
    echo "php is missing: tools/install-deps.sh --run installs php8.2-cli and php8.2-sqlite3." >&2
    exit 1
fi
demo="$(pwd)/$build/demo"
mkdir -p "$demo/service"
export QUORVEL_DB="$demo/service/journal.sqlite"
seed_once

php -S "$address" -t service service/router.php >"$demo/service/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; echo; echo "Service stopped."' EXIT
trap 'exit 0' INT TERM
sleep 0.5
if ! kill -0 "$server" 2>/dev/null; then
    echo "The service did not start on $address (is the port taken?):" >&2
    cat "$demo/service/server.log" >&2
    trap - EXIT
    exit 1
fi

cli="$(pwd)/$build/src/cli/quorvel-cli"
cat <<EOF

The reference journal service runs on http://$address (database: $QUORVEL_DB).
Demo users: anna, boris and vera; each one's password is the login.

Try quorvel-cli against it, with the demo's own profile folders:

  qc() { XDG_DATA_HOME="$demo/data" XDG_CONFIG_HOME="$demo/config" "$cli" --service $address "\$@"; }
  qc add-user anna
  echo anna | qc settings Password
  qc check                      # comments, letters, friends' new entries
  qc mail; qc read 1
  echo 'Привет!' | qc letter --to boris --title 'Тест'
  echo 'Первая [B]запись[/B]' | qc write --title 'Заметка' --publish
  qc friends fetch
  qc --help

Press Ctrl+C to stop the service.
EOF
wait "$server"
