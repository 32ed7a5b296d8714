#!/usr/bin/env bash
# Sets everything up, builds the plug-in and lets it serve one install request, as the agent
# would: the example configuration and request from examples/, with their placeholders filled
# in, in a fresh sandbox folder build/sandbox. Prints the response and the log.
#
# The addresses the plug-in talks to can be set from the environment:
#   AGENT_URL           agent service URL (base of the token service), default a closed port
#   DC_URL              base of the legacy data centre's web post pages, default a closed port
#   REGISTRATION_TOKEN  the encrypted registration token the request carries (hexadecimal)
# BUILD_DIR names another build folder (default build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build "$build" --target pavlet-plugin

sandbox="$(cd "$build" && pwd)/sandbox"
rm -rf "$sandbox"
mkdir -p "$sandbox/korvane/temp" "$sandbox/korvane/tmp" "$sandbox/ostrel"

AGENT_URL=${AGENT_URL:-http://127.0.0.1:9/agent}
DC_URL=${DC_URL:-http://127.0.0.1:9/dc}
REGISTRATION_TOKEN=${REGISTRATION_TOKEN:-}
REQUEST_ID=${REQUEST_ID:-run-$(date -u +%Y%m%dT%H%M%SZ)}
ENDPOINT_ID=${ENDPOINT_ID:-endpoint-0001}

# A fresh registration token key for this sandbox: 32 random bytes as 64 hexadecimal digits.
od -An -tx1 -N32 /dev/urandom | tr -d ' \n' >"$sandbox/registration_token.key"

# Text safe to use as a sed replacement.
escape() { printf '%s' "$1" | sed 's/[&|\\]/\\&/g'; }

# Copies an example into the sandbox with every @NAME@ placeholder filled in.
fill() {
  sed -e "s|@SANDBOX@|$(escape "$sandbox")|g" \
      -e "s|@AGENT_URL@|$(escape "$AGENT_URL")|g" \
      -e "s|@DC_URL@|$(escape "$DC_URL")|g" \
      -e "s|@REGISTRATION_TOKEN@|$(escape "$REGISTRATION_TOKEN")|g" \
      -e "s|@REQUEST_ID@|$(escape "$REQUEST_ID")|g" \
      -e "s|@ENDPOINT_ID@|$(escape "$ENDPOINT_ID")|g" \
      "$1" >"$2"
}

cfg="$sandbox/pavlet_agent_plugin_cfg.json"
log="$sandbox/pavlet_agent_plugin.log"
request="$sandbox/install_request.http"
response="$sandbox/response.http"
fill examples/pavlet_agent_plugin_cfg.json "$cfg"
fill examples/install_request.http "$request.lf"
sed 's/$/\r/' "$request.lf" >"$request"  # HTTP lines end with CRLF
rm "$request.lf"

status=0
"$build/pavlet-plugin" "$cfg" "$log" <"$request" >"$response" || status=$?

echo "== response (exit status $status)"
cat "$response"
echo
echo "== log ($log)"
cat "$log"
exit "$status"
