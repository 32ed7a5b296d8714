#!/usr/bin/env bash
# Sets everything up, builds, and lets the plug-in serve an install request, a force-regenerate
# request, a move to another site and an uninstall request, as the agent would, in a fresh
# sandbox folder build/sandbox:
#   - pavlet-standin plays the platform's token service and the legacy data centre on a free
#     loopback port (stopped when the script ends); each registration it answers gets the
#     previous ID plus one, so a re-registration shows a new ID;
#   - a fresh registration token key is generated into the sandbox, and the install request
#     carries a registration token sealed under it;
#   - the example configuration and requests from examples/ are copied into the sandbox with
#     their @...@ placeholders filled in: sandbox folders, stand-in addresses, token.
# The plug-in runs in the sandbox's temporary location (the working folder the agent gives it),
# so the INI file it generates lands there. Prints each response, the generated INI file and the
# log.
#
# The environment can change what the plug-in is given:
#   AGENT_URL           agent service URL (base of the token service), default the stand-in
#   DC_URL              base of the legacy data centre's web post pages, default the stand-in
#   REGISTRATION_TOKEN  the encrypted registration token (hexadecimal), default one sealed here
#   PARTNER_ID, SITE_ID, REG_ID  what the stand-in answers
#   REQUEST_ID, ENDPOINT_ID      the requests' transaction ID and "Private-Endpoint"
#   MOVE_SITE           the site the move goes to, default site-0002
# BUILD_DIR names another build folder (default build).
set -euo pipefail
source "$(dirname "$0")/private_opt.sh"
cd "$(dirname "$0")/.."

bash scripts/setup.sh
werror=OFF
if [[ "${CI:-}" == "true" ]]; then werror=ON; fi
source scripts/build_place.sh
build=${BUILD_DIR:-$(build_folder build)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build "$build" --target pavlet-plugin pavlet-standin
build=$(cd "$build" && pwd)

sandbox="$build/sandbox"
rm -rf "$sandbox"
temp="$sandbox/korvane/temp"
mkdir -p "$temp" "$sandbox/korvane/tmp" "$sandbox/ostrel"

# The stand-in services, on a port of their own choosing; its first output line is the port.
standin_pid=
stop_standin() {
  if [[ -n "$standin_pid" ]]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
}
trap stop_standin EXIT
"$build/pavlet-standin" serve --port 0 \
  --partner "${PARTNER_ID:-partner-0001}" --site "${SITE_ID:-site-0001}" \
  --reg-id "${REG_ID:-90210}" --reg-id-step 1 --record "$sandbox/standin_requests.jsonl" --max-seconds 600 \
  >"$sandbox/standin.port" 2>"$sandbox/standin.err" &
standin_pid=$!
for _ in $(seq 100); do
  [[ -s "$sandbox/standin.port" ]] && break
  sleep 0.1
done
port=$(head -n1 "$sandbox/standin.port")
if [[ -z "$port" ]]; then
  echo "run: the stand-in did not start:" >&2
  cat "$sandbox/standin.err" >&2
  exit 1
fi
echo "== stand-in token service and data centre on 127.0.0.1:$port"

key="$sandbox/registration_token.key"
"$build/pavlet-standin" keygen --out "$key"

AGENT_URL=${AGENT_URL:-http://127.0.0.1:$port/agent}
DC_URL=${DC_URL:-http://127.0.0.1:$port/dc}
if [[ -z "${REGISTRATION_TOKEN:-}" ]]; then
  REGISTRATION_TOKEN=$("$build/pavlet-standin" seal --key-file "$key" \
    --plain "demo-token-$(od -An -tx1 -N8 /dev/urandom | tr -d ' \n')")
fi
REQUEST_ID=${REQUEST_ID:-run-$(date -u +%Y%m%dT%H%M%SZ)}
ENDPOINT_ID=${ENDPOINT_ID:-endpoint-0001}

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

# An example request in the sandbox, its lines ended with CRLF as HTTP wants.
fill_request() {
  fill "$1" "$2.lf"
  sed 's/$/\r/' "$2.lf" >"$2"
  rm "$2.lf"
}

cfg="$sandbox/pavlet_agent_plugin_cfg.json"
log="$sandbox/pavlet_agent_plugin.log"
fill examples/pavlet_agent_plugin_cfg.json "$cfg"
fill_request examples/install_request.http "$sandbox/install_request.http"
fill_request examples/force_regenerate_request.http "$sandbox/force_regenerate_request.http"
fill_request examples/uninstall_request.http "$sandbox/uninstall_request.http"

# serve REQUEST RESPONSE: one run of the plug-in, in the temporary location; sets $status.
serve() {
  status=0
  (cd "$temp" && "$build/pavlet-plugin" "$cfg" "$log" <"$1" >"$2") || status=$?
}

serve "$sandbox/install_request.http" "$sandbox/install_response.http"
echo "== install response (exit status $status)"
cat "$sandbox/install_response.http"
echo
echo "== generated INI file ($temp/OstrelMobile.ini)"
cat "$temp/OstrelMobile.ini" 2>/dev/null || echo "(none)"
echo "== log ($log)"
cat "$log"
echo

# ---- Force-regenerate: a new registration ID, as for a cloned machine. The sandbox has no
# installed legacy agent, so the plug-in resets the INI copies and registers again through the
# registration web post.
dc_reg_id() { sed -n 's/^DCRegId=//p' "$temp/OstrelMobile.ini" 2>/dev/null; }
before=$(dc_reg_id)
serve "$sandbox/force_regenerate_request.http" "$sandbox/force_regenerate_response.http"
echo "== force-regenerate response (exit status $status)"
cat "$sandbox/force_regenerate_response.http"
echo
echo "== registration ID: ${before:-(none)} before, $(dc_reg_id) after"
echo

# ---- The move to another site, between the install and the uninstall.
# The move keeps its record at the fixed path /opt/Korvane/plugin/pavlet/; the script runs in a
# mount namespace of its own with an empty tmpfs on /opt (see private_opt.sh), so the machine's
# real /opt is never touched.
MOVE_SITE=${MOVE_SITE:-site-0002}
move_record=/opt/Korvane/plugin/pavlet/pavlet_agent_plugin_move_site.json
move_body=$(printf '{"dest_site_id":"%s"}' "$(printf '%s' "$MOVE_SITE" | sed 's/[\\"]/\\&/g')" |
  base64 -w0)
printf 'POST /pavlet/moveAgent HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: %s\r\n%s\r\n%s\r\n%s\r\n\r\n%s' \
  "$REQUEST_ID" "Orvanta-Platform-Agent-Service-Url: $AGENT_URL" \
  "Private-Endpoint: $ENDPOINT_ID" "Content-Length: ${#move_body}" "$move_body" \
  >"$sandbox/move_request.http"
if [[ -z "${PAVLET_PRIVATE_OPT:-}" ]]; then
  echo "== move skipped: a private /opt needs root (unshare -m), and this is not root"
else
  mkdir -p "$(dirname "$move_record")"
  serve "$sandbox/move_request.http" "$sandbox/move_response.http"
  echo "== move response to site $MOVE_SITE (exit status $status)"
  cat "$sandbox/move_response.http"
  echo
  echo "== move record left by the move ($move_record, in the private /opt)"
  cat "$move_record" 2>/dev/null || echo "(none)"
  echo
  echo "== INI file after the move ($temp/OstrelMobile.ini)"
  echo "   (its SiteId comes from the partner details the token service gave at install; a move"
  echo "   registers the machine anew and leaves that value as it is)"
  cat "$temp/OstrelMobile.ini" 2>/dev/null || echo "(none)"
fi
echo

serve "$sandbox/uninstall_request.http" "$sandbox/uninstall_response.http"
uninstall_status=$status
echo "== uninstall response (exit status $uninstall_status)"
cat "$sandbox/uninstall_response.http"
echo

# The operator's view of the sandbox after the tasks; status 2 only means something asks for
# attention (here: the units, which the sandbox does not run).
echo "== pavlet-plugin --status"
(cd "$temp" && "$build/pavlet-plugin" --status "$cfg") || true
exit "$uninstall_status"
