#!/usr/bin/env bash
# The desktop program's footprint under a private Xvfb: exec to window shown (median of several
# starts), then, on the last start with its page loaded, the whole process tree's memory (Pss and
# VmRSS summed over the program and every web engine helper) and its idle CPU, first with the
# window shown, then with it closed into the tray (hidden; the page keeps polling).
#
# Usage: bench/desktop_footprint.sh PROGRAM XCLOSE
#   PROGRAM  the corvane executable, with its desktop module beside it
#   XCLOSE   the helper that sends a window manager's close request (tests/e2e/xclose.cpp)
# Knobs (environment): CORVANE_BENCH_IDLE (idle seconds per measurement, default 60),
# CORVANE_BENCH_STARTS (starts for the start-up median, default 6; the first only warms caches).
# Prints the figures, then one "summary: " line per figure. Goals are reported, never enforced.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

program=$1
xclose=$2
idle=${CORVANE_BENCH_IDLE:-60}
starts=${CORVANE_BENCH_STARTS:-6}

# Beside the program, not in /tmp: the program runs with a private /tmp (below), and its homes
# must stay reachable.
work=$(mktemp -d "$(dirname "$(realpath "$program")")/footprint.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

summary=()
kib_to_mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# The program and every descendant (the web engine's helper processes included).
tree_of() {
  local stat
  stat=$(for f in /proc/[0-9]*/stat; do cat "$f" 2>/dev/null; echo; done)
  # Each stat line: pid (comm) state ppid ...; comm may hold blanks, so cut at the last ")".
  sed -n 's/^\([0-9]*\) (.*) [A-Za-z] \([0-9]*\) .*/\1 \2/p' <<<"$stat" | awk -v root="$1" '
    { parent[$1] = $2 }
    END {
      queue[1] = root; n = 1
      for (i = 1; i <= n; i++) {
        printf "%s ", queue[i]
        for (p in parent) if (parent[p] == queue[i]) queue[++n] = p
      }
    }'
}
tree_ticks() { # utime + stime of every process of the tree, in clock ticks
  local total=0 pid
  for pid in $(tree_of "$1"); do
    [ -r "/proc/$pid/stat" ] || continue
    total=$((total + $(sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')))
  done
  echo "$total"
}
# Pss shares each page among the processes that map it, so it moves with whatever else on the
# machine maps the same libraries (another Qt program); the private memory (USS) does not.
tree_memory() { # "processes rss_kib pss_kib uss_kib"
  local n=0 rss=0 pss=0 uss=0 pid
  for pid in $(tree_of "$1"); do
    [ -r "/proc/$pid/status" ] || continue
    n=$((n + 1))
    rss=$((rss + $(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")))
    pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
    uss=$((uss + $(awk '/^Private_(Clean|Dirty):/ { k += $2 } END { print k + 0 }' \
      "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$n $rss $pss $uss"
}
tree_table() { # one line per process: Pss and its role
  local pid
  for pid in $(tree_of "$1"); do
    [ -r "/proc/$pid/cmdline" ] || continue
    local role
    role=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 's/^--type=//p' | head -1)
    # Processes forked from a zygote (the renderer) keep the zygote's command line.
  printf '  pid %-8s %-10s Pss %s MiB\n' "$pid" "${role:-browser}" \
      "$(kib_to_mib "$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)")"
  done
}
idle_cpu() { # percent of one core used by the tree over $idle seconds
  local hz ticks0 ticks1 t0 t1
  hz=$(getconf CLK_TCK)
  ticks0=$(tree_ticks "$1")
  t0=$(date +%s%N)
  sleep "$idle"
  ticks1=$(tree_ticks "$1")
  t1=$(date +%s%N)
  awk -v d=$((ticks1 - ticks0)) -v hz="$hz" -v ns=$((t1 - t0)) 'BEGIN { printf "%.2f", 100 * d / hz / (ns / 1e9) }'
}
goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v < g ? "met" : "MISSED") }'; }

start_xvfb 140 180 "$work/xvfb.log"
pids+=("$xvfb_pid")
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi

# Each start gets a fresh home in $work: the program runs with a private /tmp where the system
# allows a mount namespace, so that no other Corvane of this user (whose single-instance socket
# lives in /tmp) receives the launch (scripts/private_tmp.sh binds the X server's socket folder back).
# The window counts as shown when a viewable top-level window named Corvane exists; polling costs
# a few ms of resolution.
desktop_start() { # $1: home; sets $desktop_pid, $window and $shown_ms (empty when no window came)
  local home port t0 pid
  home=$(realpath -m "$1")
  mkdir -p "$home"
  port=$(free_port)
  t0=$(date +%s%N)
  HOME=$home CORVANE_HOME=$home CORVANE_PORT=$port "${private_tmp[@]}" "$program" >"$home/out" 2>&1 &
  pid=$!
  shown_ms=
  window=
  for _ in $(seq 3000); do
    if window=$(xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null | head -1) && [ -n "$window" ]; then
      shown_ms=$((($(date +%s%N) - t0) / 1000000))
      break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  desktop_pid=$pid
}
desktop_stop() {
  local tree
  tree=$(tree_of "$1")
  kill $tree 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
  kill -9 $tree 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

echo "engine switches given by the environment: ${QTWEBENGINE_CHROMIUM_FLAGS:-none}"
times=()
for i in $(seq "$starts"); do
  desktop_start "$work/start-$i"
  if [ -z "$shown_ms" ]; then
    echo "start $i: no window shown; output:"; tail -5 "$work/start-$i/out"
    desktop_stop "$desktop_pid"
    continue
  fi
  ((i > 1)) && times+=("$shown_ms") # the first start warms caches
  if ((i < starts)); then desktop_stop "$desktop_pid"; fi
done
if ((${#times[@]} == 0)); then
  echo "summary: desktop figures: not measured (no window was shown)"
  exit 0
fi
shown_median=$(printf '%s\n' "${times[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
echo "exec to window shown: median ${shown_median} ms of ${#times[@]} starts (${times[*]})"
summary+=("desktop exec to window shown: median $shown_median ms")

# The last start stays up: let the page settle, then measure shown, then hidden.
sleep 5
read -r procs rss pss uss < <(tree_memory "$desktop_pid")
echo "process tree, window shown: $procs processes, VmRSS sum $(kib_to_mib "$rss") MiB, Pss sum $(kib_to_mib "$pss") MiB, private $(kib_to_mib "$uss") MiB"
tree_table "$desktop_pid"
summary+=("desktop memory, window shown: $procs processes, Pss $(kib_to_mib "$pss") MiB (goal < 120 MiB) $(goal "$pss" 122880), private $(kib_to_mib "$uss") MiB, VmRSS sum $(kib_to_mib "$rss") MiB")
cpu=$(idle_cpu "$desktop_pid")
echo "idle CPU over ${idle}s, window shown, page polling: ${cpu}% of one core"
summary+=("desktop idle CPU, window shown: ${cpu}% of one core over ${idle}s (goal < 1%) $(goal "$cpu" 1)")

"$xclose" "$window"
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Corvane$' >/dev/null 2>&1 || break
  sleep 0.05
done
sleep 5
read -r procs rss pss uss < <(tree_memory "$desktop_pid")
echo "process tree, window hidden: $procs processes, VmRSS sum $(kib_to_mib "$rss") MiB, Pss sum $(kib_to_mib "$pss") MiB, private $(kib_to_mib "$uss") MiB"
summary+=("desktop memory, window hidden: Pss $(kib_to_mib "$pss") MiB (goal < 120 MiB) $(goal "$pss" 122880), private $(kib_to_mib "$uss") MiB")
cpu=$(idle_cpu "$desktop_pid")
echo "idle CPU over ${idle}s, window hidden, page polling: ${cpu}% of one core"
summary+=("desktop idle CPU, window hidden: ${cpu}% of one core over ${idle}s (goal < 1%) $(goal "$cpu" 1)")
desktop_stop "$desktop_pid"

printf 'summary: %s\n' "${summary[@]}"
