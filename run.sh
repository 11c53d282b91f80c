#!/usr/bin/env bash
# Installs what is missing, builds Release and starts the client. A build without endpoint-list
# servers of its own (QH_ENDPOINT_LIST_URLS left at its default) is pointed at the demo server,
# which runs on the loopback address while the client runs.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
qh_install_missing

build=${QH_BUILD_DIR:-build/release}
demo_list_port=18480
demo_port=18481
demo_url="http://127.0.0.1:$demo_list_port/wqf/release.txt"

cached_urls() { sed -n 's/^QH_ENDPOINT_LIST_URLS:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true; }
default_urls=$(sed -n '/^set(QH_ENDPOINT_LIST_URLS/{n;s/^ *"\(.*\)"$/\1/p;}' src/net/CMakeLists.txt)

# The user's own list wins; a build already configured for a deployment keeps its list.
list_arg=()
if [[ -n "${QH_ENDPOINT_LIST_URLS:-}" ]]; then
  list_arg=("-DQH_ENDPOINT_LIST_URLS=$QH_ENDPOINT_LIST_URLS")
elif [[ -z "$(cached_urls)" || "$(cached_urls)" == "$default_urls" ]]; then
  list_arg=("-DQH_ENDPOINT_LIST_URLS=$demo_url")
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQH_BUILD_TESTS=OFF -DQH_BUILD_BENCH=OFF \
  "${list_arg[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target qinghe
client="$build/src/app/qinghe"
[[ "$(cached_urls)" == "$demo_url" ]] || exec "$client" "$@"

# The demo: its book and log live in the client's workspace folder, its user's alone (the log
# shows the shape of what the clients post; QH_DEMO_LOG_LEVEL=3 shows the texts and amounts).
demo_dir="${XDG_DATA_HOME:-$HOME/.local/share}/青禾簿/demo"
mkdir -p "$(dirname "$demo_dir")"
(umask 077 && mkdir -p "$demo_dir" && : >>"$demo_dir/server.log")
chmod 700 "$demo_dir"
log="$demo_dir/server.log"
chmod 600 "$log"
tls=()
[[ "${QH_DEMO_TLS:-0}" == 1 ]] && tls=(--tls)
demo/server.py --list-port "$demo_list_port" --port "$demo_port" --state "$demo_dir/book.db" "${tls[@]}" \
  --log-level "${QH_DEMO_LOG_LEVEL:-2}" </dev/null >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -qx ready "$log" && break
  if ! kill -0 "$server" 2>/dev/null; then
    echo "The demo server did not start (is port $demo_list_port or $demo_port taken?):" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
grep -qx ready "$log" || { echo "The demo server did not get ready; see $log" >&2; exit 1; }
if [[ ${#tls[@]} -gt 0 ]]; then
  # The client pins the demo's own certificate, printed by the server.
  export DOV_TLS_ENABLED=1 DOV_TLS_PIN="$(sed -n 's/^pin //p' "$log")"
fi
echo "Demo server on 127.0.0.1:$demo_port (log: $log); account demo, password demo."
status=0
"$client" "$@" || status=$?
exit "$status"
