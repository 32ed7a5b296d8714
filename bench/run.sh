#!/usr/bin/env bash
# Measures the plug-in against floors and prints the numbers beside their targets:
#   1. a request for an unknown route (no outbound call) against the floor program, a C program
#      that only reads its input and writes a fixed response;
#   2. an install request that finds the legacy agent registered (no outbound call) against the
#      floor; for both, callgrind's instruction count of the whole process;
#   3. an install request that registers through the stand-in data centre (one outbound POST)
#      against the curl command making the same POST to the same stand-in;
#   4. that install with the legacy files on a disk against the same on a tmpfs: the cost of
#      forcing every replaced file and its folder to disk, recorded without a target;
#   5. a regenerate request without an installed legacy agent (one POST) against the same curl
#      command;
#   6. a regenerate request with the legacy agent installed (fake systemctl and help-desk tool,
#      waits of 1 + 1 + 2 s) against those waits plus 20 ms.
# Wall times come from hyperfine without a shell (bench/feed.c puts the request on standard
# input and becomes the command), peak memory from /usr/bin/time -v. Each comparison runs in
# ROUNDS rounds (default 3), the order of the two commands swapped every round, so that a load
# that drifts falls on both; the verdict takes the median of the rounds' ratios of means.
# BUILD_DIR names another build folder (default build); RUNS sets the runs per command and round,
# UNITS_RUNS those of the sixth measurement (default 5, each takes about 4 s);
# INSTRUCTIONS_ONLY=1 stops after the instruction counts.

set -euo pipefail
source "$(dirname "$0")/../scripts/private_opt.sh"
cd "$(dirname "$0")/.."

if ! command -v hyperfine >/dev/null || ! command -v curl >/dev/null || [[ ! -x /usr/bin/time ]] ||
  ! command -v valgrind >/dev/null; then
  bash scripts/setup.sh --bench
fi

source scripts/build_place.sh
build=${BUILD_DIR:-$(build_folder build)}
runs=${RUNS:-40}
rounds=${ROUNDS:-3}
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target pavlet-plugin pavlet-standin >/dev/null
build=$(cd "$build" && pwd)
plugin="$build/pavlet-plugin"
standin="$build/pavlet-standin"
floor="$build/bench/floor"
feed="$build/bench/feed"
mkdir -p "$build/bench"
for program in floor feed; do
  if [[ ! -x "$build/bench/$program" || "bench/$program.c" -nt "$build/bench/$program" ]]; then
    cc -O2 -o "$build/bench/$program" "bench/$program.c"
  fi
done

# Outbound requests go straight to the loopback stand-in.
unset http_proxy https_proxy all_proxy no_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY NO_PROXY

# The legacy files live on a tmpfs where there is one, so that the timed paths do not include
# forcing replaced files to disk; scenario 4 measures that cost on its own.
work_root=/tmp
if [[ -d /dev/shm && -w /dev/shm ]]; then work_root=/dev/shm; fi
work=$(mktemp -d "$work_root/pavlet-bench-XXXXXX")
disk=$(mktemp -d /var/tmp/pavlet-bench-disk-XXXXXX)
standin_pid=
cleanup() {
  if [[ -n "$standin_pid" ]]; then
    kill "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" 2>/dev/null || true
  fi
  rm -rf "$work" "$disk"
}
trap cleanup EXIT

"$standin" serve --port 0 --partner partner-7 --site site-9 --reg-id 4711 \
  --record "$work/record.jsonl" --max-seconds 1800 >"$work/standin.port" 2>"$work/standin.err" &
standin_pid=$!
for _ in $(seq 100); do
  [[ -s "$work/standin.port" ]] && break
  sleep 0.1
done
port=$(head -n1 "$work/standin.port")
[[ -n "$port" ]] || { cat "$work/standin.err" >&2; exit 1; }
service="http://127.0.0.1:$port"

"$standin" keygen --out "$work/key.hex"

fresh_ini=$'[CONTROLLER_INFO]\nVersionNumber=20060815\nMemberId=M1\nSiteId=S1\n\n'
fresh_ini+=$'[MACHINE_INFO]\nMachineName=\nRegisterID=\nDCRegId=\nAgentType=RUVO\n\n'

# A sandbox for one scenario: folders, configuration, and the INI file that later runs restore.
sandbox() {
  local dir="$work/$1"
  mkdir -p "$dir/temp" "$dir/tmp" "$dir/ostrel"
  printf '%s' "$fresh_ini" >"$dir/fresh.ini"
  cat >"$dir/cfg.json" <<EOF
{
  "pluginPath": {"installOstrel": "/pavlet/installOstrel",
                 "uninstallOstrel": "/pavlet/uninstallOstrel"},
  "logLevel": "INFO",
  "Environment": "PROD",
  "PrimaryWebPostURL": "$service/dc/primary",
  "SecondaryWebPostURL": "$service/dc/secondary",
  "TempLocation": "tmp",
  "KorvaneTempLocationLinuxDarwin": "$dir/temp",
  "OstrelInstallationDirLinux": "$dir/ostrel",
  "KorvaneInstallationDirLinux": "$dir",
  "OstrelUninstallLinux": "OstrelUninstall.sh",
  "ValidateSSLCertificate": true,
  "RegistrationTokenKeyFile": "$work/key.hex"
}
EOF
}

# request FILE PATH: a request for PATH without a registration token.
request() {
  printf 'POST %s HTTP/1.1\r\nHost: localhost\r\nX-Request-Id: bench\r\n' "$2" >"$1"
  printf 'Orvanta-Platform-Agent-Service-Url: %s/agent\r\n' "$service" >>"$1"
  printf 'Private-Endpoint: endpoint-7\r\nContent-Length: 0\r\n\r\n' >>"$1"
}

# The plug-in's command line for a sandbox, quoted for the shell.
plugin_line() { printf '%q %q %q' "$plugin" "$work/$1/cfg.json" "$work/$1/plugin.log"; }

# expect_output WANT SANDBOX REQUEST: runs the plug-in once, as the agent does, in the sandbox's
# temporary location, and fails unless the response holds WANT.
expect_output() {
  local got
  got=$(cd "$work/$2/temp" && eval "$(plugin_line "$2")" <"$3" 2>/dev/null) || true
  if [[ "$got" != *"$1"* ]]; then
    printf 'bench: the %s run did not answer "%s":\n%s\n' "$2" "$1" "$got" >&2
    exit 1
  fi
}

# column_ms CSV ROW COLUMN: one time of the row's command (1 = first) in milliseconds; the
# columns of hyperfine's CSV are command, mean, stddev, median, user, system, min, max.
column_ms() { awk -F, -v row="$2" -v col="$3" 'NR == row + 1 { printf "%.3f", $col * 1000 }' "$1"; }

# peak_kb COMMAND_LINE INPUT: the largest peak RSS of three runs of the command itself (not of
# a shell around it), in kilobytes. $prepare runs before each.
peak_kb() {
  local input=$2 most=0 kb
  eval "set -- $1"
  for _ in 1 2 3; do
    bash -c "$prepare"
    /usr/bin/time -v -o "$work/time.txt" "$@" <"$input" >/dev/null 2>&1 || true
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    ((kb > most)) && most=$kb
  done
  echo "$most"
}

processes() { ps -e --no-headers | wc -l; }

# reset_copies PRISTINE COPY PRISTINE COPY: the command line that restores both copies from
# their pristine files and forces them to disk.
reset_copies() {
  printf 'cp -f %q %q && cp -f %q %q && sync %q %q\n' "$1" "$2" "$3" "$4" "$2" "$4"
}

verdict() { awk -v v="$1" -v t="$2" 'BEGIN { print (v <= t) ? "met" : "MISSED" }'; }

kb_to_mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# compare TITLE SANDBOX INPUT NAME_A LINE_A NAME_B LINE_B RATIO_TARGET RSS_TARGET_MB
# Both command lines run in the sandbox's temporary location with INPUT on standard input;
# $prepare (a command without shell syntax) runs before each run, outside the timing. An empty
# RSS target prints none.
compare() {
  local title=$1 dir="$work/$2/temp" input=$3 name_a=$4 line_a=$5 name_b=$6 line_b=$7
  local ratio_target=$8 rss_target=$9
  local csv="$work/result.csv" fed round row_a row_b ratios=() means_a=() means_b=()
  local medians_a=() medians_b=()
  fed=$(printf '%q %q ' "$feed" "$input")
  for ((round = 0; round < rounds; round++)); do
    local first=("$name_a" "$fed$line_a") second=("$name_b" "$fed$line_b")
    row_a=1 row_b=2
    if ((round % 2)); then
      first=("$name_b" "$fed$line_b") second=("$name_a" "$fed$line_a")
      row_a=2 row_b=1
    fi
    (cd "$dir" && hyperfine -N --style none --warmup 3 --runs "$runs" --prepare "$prepare" \
      --export-csv "$csv" -n "${first[0]}" "${first[1]}" -n "${second[0]}" "${second[1]}" \
      >/dev/null 2>"$work/hyperfine.err") || { cat "$work/hyperfine.err" >&2; exit 1; }
    means_a+=("$(column_ms "$csv" "$row_a" 2)")
    means_b+=("$(column_ms "$csv" "$row_b" 2)")
    medians_a+=("$(column_ms "$csv" "$row_a" 4)")
    medians_b+=("$(column_ms "$csv" "$row_b" 4)")
    ratios+=("$(awk -v a="${means_a[-1]}" -v b="${means_b[-1]}" 'BEGIN { printf "%.2f", a / b }')")
  done
  local mean_a mean_b median_a median_b ratio mb_a mb_b
  mean_a=$(median "${means_a[@]}")
  mean_b=$(median "${means_b[@]}")
  median_a=$(median "${medians_a[@]}")
  median_b=$(median "${medians_b[@]}")
  ratio=$(median "${ratios[@]}")
  mb_a=$(kb_to_mb "$(cd "$dir" && peak_kb "$line_a" "$input")")
  mb_b=$(kb_to_mb "$(cd "$dir" && peak_kb "$line_b" "$input")")

  echo "== $title (processes on the machine: $(processes))"
  printf '   %-16s %10s %12s %12s   (medians of %s rounds)\n' "" "wall mean" "median" \
    "peak RSS" "$rounds"
  printf '   %-16s %7s ms %9s ms %9s MB\n' "$name_a" "$mean_a" "$median_a" "$mb_a"
  printf '   %-16s %7s ms %9s ms %9s MB\n' "$name_b" "$mean_b" "$median_b" "$mb_b"
  printf '   ratio of means by round %s; median %sx (target <= %sx: %s)' "${ratios[*]}" \
    "$ratio" "$ratio_target" "$(verdict "$ratio" "$ratio_target")"
  if [[ -n "$rss_target" ]]; then
    printf ', %s RSS %s MB (target <= %s MB: %s)' "$name_a" "$mb_a" "$rss_target" \
      "$(verdict "$mb_a" "$rss_target")"
  fi
  printf '\n\n'
}

# median NUMBER...: the middle one (the upper of the two middle ones for an even count).
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int(NR / 2) + 1] }'; }

echo "pavlet-plugin benchmark: $runs runs per command, $(nproc) processors"
echo

# 1. Unknown route.
prepare=true
sandbox frame
request "$work/unknown.http" /pavlet/unknown
expect_output "Could not match to any route" frame "$work/unknown.http"
compare "Unknown route, no outbound call" frame "$work/unknown.http" \
  pavlet-plugin "$(plugin_line frame)" floor "$(printf '%q' "$floor")" 2.0 5

# 2. Install request, legacy agent already registered.
sandbox registered
printf '%s' "${fresh_ini/DCRegId=/DCRegId=42}" >"$work/registered/ostrel/OstrelMobile.ini"
cp "$work/registered/fresh.ini" "$work/registered/temp/OstrelMobile.ini"
request "$work/install.http" /pavlet/installOstrel
expect_output "Ostrel already installed" registered "$work/install.http"
compare "Install, already registered, no outbound call" registered "$work/install.http" \
  pavlet-plugin "$(plugin_line registered)" floor "$(printf '%q' "$floor")" 2.0 5

# Instruction counts of both paths without an outbound call: callgrind, the whole process from
# the dynamic loader's first instruction, user space. Unlike the wall times they do not move
# with the machine's load.
instructions() {
  local out="$work/callgrind.out"
  rm -f "$out"
  (cd "$work/$1/temp" && eval "valgrind --tool=callgrind --callgrind-out-file=$(printf '%q' "$out") \
    $(plugin_line "$1")" <"$2" >/dev/null 2>"$work/callgrind.err") || true
  awk '/^(summary|totals):/ { print $2; exit }' "$out"
}
unknown_count=$(instructions frame "$work/unknown.http")
registered_count=$(instructions registered "$work/install.http")
echo "== Instructions (callgrind, whole process)"
for row in "unknown route:$unknown_count" "install already registered:$registered_count"; do
  printf '   %-28s %10s (target <= 700000: %s)\n' "${row%%:*}" "${row##*:}" \
    "$(verdict "${row##*:}" 700000)"
done
echo
if [[ "${INSTRUCTIONS_ONLY:-}" == 1 ]]; then exit 0; fi

# 3. Install that registers: one POST to the stand-in data centre, against curl making the same
# POST. Every run starts from INI copies without a registration ID.
sandbox register
# The copies are copied from pristine files and forced to disk before each run, so that no disk
# write of the reset is still in flight when the timed run renames over its files (hard links
# would write nothing, but the plug-in refuses to replace a file that has a second name).
cp "$work/register/fresh.ini" "$work/register/fresh-working.ini"
cp "$work/register/fresh.ini" "$work/register/fresh-backup.ini"
reset_copies "$work/register/fresh-working.ini" "$work/register/temp/OstrelMobile.ini" \
  "$work/register/fresh-backup.ini" "$work/register/temp/OstrelMobile.ini.backup" \
  >"$work/reset.sh"
prepare="bash $work/reset.sh"
bash -c "$prepare"
expect_output "Ostrel installed successfully" register "$work/install.http"
cat >"$work/body.xml" <<EOF
<wplinuxreg>
 <guid>endpoint-7_1700000000</guid>
 <memberid>M1</memberid>
 <siteid>S1</siteid>
 <sysname>$(hostname)</sysname>
 <osname>Linux</osname>
 <osver>1</osver>
 <sysdt>2024-03-05 17:30:12</sysdt>
 <regtype>RUVO</regtype>
</wplinuxreg>
EOF
curl_line=$(printf '%q -s -o /dev/null -X POST -H %q --data-binary @%q %q' \
  "$(command -v curl)" "Orvanta-Agent-OS: linux" "$work/body.xml" \
  "$service/dc/primary/tfr_wplinuxreg.asp?mmid=M1&sid=S1&rty=RUVO")
compare "Install that registers, one outbound POST" register "$work/install.http" \
  pavlet-plugin "$(plugin_line register)" curl "$curl_line" 1.0 ""

# 4. The install of 3 with the legacy files on a disk (/var/tmp) instead of a tmpfs.
ln -s "$disk" "$work/disk"
sandbox disk
cp "$work/disk/fresh.ini" "$work/disk/fresh-working.ini"
cp "$work/disk/fresh.ini" "$work/disk/fresh-backup.ini"
reset_copies "$work/disk/fresh-working.ini" "$work/disk/temp/OstrelMobile.ini" \
  "$work/disk/fresh-backup.ini" "$work/disk/temp/OstrelMobile.ini.backup" >>"$work/reset.sh"
bash -c "$prepare"
expect_output "Ostrel installed successfully" disk "$work/install.http"
fed=$(printf '%q %q ' "$feed" "$work/install.http")
(cd "$work/disk/temp" && hyperfine -N --style none --warmup 3 --runs "$runs" --prepare "$prepare" \
  --export-csv "$work/sync.csv" -n disk "$fed$(plugin_line disk)" \
  -n tmpfs "$fed$(plugin_line register)" >/dev/null 2>"$work/hyperfine.err") ||
  { cat "$work/hyperfine.err" >&2; exit 1; }
on_disk=$(column_ms "$work/sync.csv" 1 2)
on_tmpfs=$(column_ms "$work/sync.csv" 2 2)
echo "== Forcing replaced files to disk (install that registers; $(df -P "$disk" | awk 'NR == 2 { print $1 }'))"
printf '   legacy files on disk %s ms, on tmpfs %s ms, cost %s ms (no target)\n' "$on_disk" \
  "$on_tmpfs" "$(awk -v a="$on_disk" -v b="$on_tmpfs" 'BEGIN { printf "%.3f", a - b }')"

# ---- Regeneration of the registration ID -----------------------------------------------------

# with_regenerate_routes SANDBOX: adds the two regenerate routes to the sandbox's configuration.
with_regenerate_routes() {
  sed -i 's|"uninstallOstrel": "/pavlet/uninstallOstrel"}|"uninstallOstrel": "/pavlet/uninstallOstrel", "regenerateregid": "/pavlet/regenerateregid", "forceregenerateregid": "/pavlet/forceregenerateregid"}|' \
    "$work/$1/cfg.json"
  grep -q regenerateregid "$work/$1/cfg.json" || { echo "bench: no regenerate route" >&2; exit 1; }
}

# 5. Regenerate without an installed legacy agent: the copies are reset and one POST goes to the
# stand-in data centre, against curl making the same POST. Every run starts from copies that
# hold ID 42.
sandbox regen-post
with_regenerate_routes regen-post
printf '%s' "${fresh_ini/DCRegId=/DCRegId=42}" >"$work/regen-post/registered-working.ini"
printf '%s' "${fresh_ini/DCRegId=/DCRegId=42}" >"$work/regen-post/registered-backup.ini"
reset_copies "$work/regen-post/registered-working.ini" "$work/regen-post/temp/OstrelMobile.ini" \
  "$work/regen-post/registered-backup.ini" "$work/regen-post/temp/OstrelMobile.ini.backup" \
  >"$work/reset-regen-post.sh"
prepare="bash $work/reset-regen-post.sh"
bash -c "$prepare"
request "$work/regenerate.http" /pavlet/regenerateregid
expect_output "New RegID Generated Successfully for clone machine" regen-post "$work/regenerate.http"
compare "Regenerate through the web post, one outbound POST" regen-post "$work/regenerate.http" \
  pavlet-plugin "$(plugin_line regen-post)" curl "$curl_line" 1.0 ""

# 6. Regenerate with the legacy agent installed: fake systemctl and help-desk tool (alone on
# PATH), waits of 1 s after the stop and 1 s after the tool, and the first unit starting on its
# second try (one 2 s wait). The wall time may exceed the 4 s of waits by at most 20 ms.
sandbox regen-units
with_regenerate_routes regen-units
dir="$work/regen-units"
sed -i 's|"ValidateSSLCertificate": true,|"ValidateSSLCertificate": true, "StopProcessSleepInSeconds": 1, "QEXHelpDeskSleepInSeconds": 1, "QEXHelpDeskRetryCount": 0, "LegacyServicesRegisterRetryCount": 1, "LegacyServicesRegisterRetryDelayInSeconds": 1,|' \
  "$dir/cfg.json"
mkdir -p "$dir/bin" "$dir/ostrel/Configuration"
cat >"$dir/bin/systemctl" <<EOF
#!/bin/sh
# Fails the first start of OstrelRUVOCTL.service after each reset.
if [ "\$1 \$2" = "start OstrelRUVOCTL.service" ] && [ ! -e "$dir/started-once" ]; then
  : >"$dir/started-once"
  exit 1
fi
exit 0
EOF
cat >"$dir/ostrel/QEXHelpDesk" <<EOF
#!/bin/sh
PATH=/usr/bin:/bin sed -i 's/^DCRegId=.*/DCRegId=4712/' "$dir/ostrel/OstrelMobile.ini"
EOF
chmod 755 "$dir/bin/systemctl" "$dir/ostrel/QEXHelpDesk"
printf '%s' "${fresh_ini/DCRegId=/DCRegId=42}" | sed 's/^MachineName=$/MachineName=clone/' \
  >"$dir/registered-installed.ini"
printf '[clone]\nRegID=42\n\n' >"$dir/device-list.ini"
{
  printf 'rm -f %q\n' "$dir/started-once"
  reset_copies "$dir/registered-installed.ini" "$dir/ostrel/OstrelMobile.ini" \
    "$dir/device-list.ini" "$dir/ostrel/Configuration/DeviceList.ini"
} >"$work/reset-regen-units.sh"
prepare="bash $work/reset-regen-units.sh"
bash -c "$prepare"
units_line="$(printf '%q PATH=%q ' "$(command -v env)" "$dir/bin")$(plugin_line regen-units)"
got=$(cd "$dir/temp" && eval "$units_line" <"$work/regenerate.http" 2>/dev/null) || true
if [[ "$got" != *"New RegID Generated Successfully for clone machine"* ]]; then
  printf 'bench: the regen-units run did not succeed:\n%s\n' "$got" >&2
  exit 1
fi
units_runs=${UNITS_RUNS:-5}
(cd "$dir/temp" && hyperfine -N --style none --runs "$units_runs" --prepare "$prepare" \
  --export-csv "$work/units.csv" -n pavlet-plugin \
  "$(printf '%q %q ' "$feed" "$work/regenerate.http")$units_line" \
  >/dev/null 2>"$work/hyperfine.err") || { cat "$work/hyperfine.err" >&2; exit 1; }
units_mean=$(column_ms "$work/units.csv" 1 2)
units_max=$(column_ms "$work/units.csv" 1 8)
echo "== Regenerate through the legacy units, waits 1 + 1 + 2 s (processes on the machine: $(processes))"
printf '   wall mean %s ms, max %s ms over %s runs (target <= 4020 ms: %s)\n\n' "$units_mean" \
  "$units_max" "$units_runs" "$(verdict "$units_max" 4020)"
