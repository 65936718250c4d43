#!/usr/bin/env bash
# The desktop program's footprint under a private Xvfb with a tray (trayer): exec to window shown
# (median of several starts); then, on the last start with its page loaded, the whole process
# tree's memory and its idle CPU with the window shown, then closed into the tray (hidden; the page
# is discarded), the time from a click on the tray icon to the page painted again (median of
# several), and the memory of a start with --minimized, never shown.
# Memory is the tree's distinct resident pages: every page resident in the program or a web engine
# helper, counted once (/proc/PID/pagemap; root only). Unlike Pss it does not move with other
# programs on the machine that map the same libraries. Pss and VmRSS sums are printed beside it.
#
# Usage: bench/desktop_footprint.sh PROGRAM XCLOSE PROBE
#   PROGRAM  the corvane executable, with its desktop module beside it
#   XCLOSE   the helper that sends a window manager's close request (tests/e2e/xclose.cpp)
#   PROBE    the window painting probe (bench/window_probe.c)
# Knobs (environment): CORVANE_BENCH_IDLE (idle seconds per measurement, default 60),
# CORVANE_BENCH_STARTS (starts for the start-up median, default 6; the first only warms caches),
# CORVANE_BENCH_RESHOWS (tray clicks for the re-show median, default 7).
# Prints the figures, a table, then one "summary: " line per figure and one "figure: KEY VALUE"
# line per number (scripts/readme-figures writes the README's tables from those). Goals are
# reported, never enforced.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib.sh"

program=$1
xclose=$2
probe=$3
idle=${CORVANE_BENCH_IDLE:-60}
starts=${CORVANE_BENCH_STARTS:-6}
reshows=${CORVANE_BENCH_RESHOWS:-7}
bench_dir=$(dirname "$0")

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
figures=()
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
tree_cpu_ns() { # "TID NS" for every thread of the tree: its time on a CPU, in nanoseconds
  # schedstat counts to the nanosecond; utime and stime in stat are sampled at the scheduler's tick,
  # which charges a whole tick to whatever runs at that instant and is too coarse for 0.1 %.
  local pid task
  for pid in $(tree_of "$1"); do
    for task in /proc/"$pid"/task/*; do
      read -r ns _ 2>/dev/null <"$task/schedstat" && echo "${task##*/} $ns"
    done
  done
}
# Pss shares each page among the processes that map it, so it moves with whatever else on the
# machine maps the same libraries (another Qt program); the private memory (USS) does not.
tree_memory() { # "processes rss_kib pss_kib uss_kib distinct_kib" (distinct: "-" when unreadable)
  local n=0 rss=0 pss=0 uss=0 pid distinct tree
  tree=$(tree_of "$1")
  distinct=$(/usr/bin/python3 "$bench_dir/distinct_pages.py" $tree 2>/dev/null | cut -d' ' -f1) || distinct=-
  for pid in $tree; do
    [ -r "/proc/$pid/status" ] || continue
    n=$((n + 1))
    rss=$((rss + $(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")))
    pss=$((pss + $(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
    uss=$((uss + $(awk '/^Private_(Clean|Dirty):/ { k += $2 } END { print k + 0 }' \
      "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
  done
  echo "$n $rss $pss $uss ${distinct:--}"
}
tree_table() { # one line per process: its role, Pss and VmRSS
  local pid
  for pid in $(tree_of "$1"); do
    [ -r "/proc/$pid/cmdline" ] || continue
    local role parent
    role=$(tr '\0' '\n' <"/proc/$pid/cmdline" | sed -n 's/^--type=//p' | head -1)
    # Processes forked from a zygote (the page's renderer) keep the zygote's command line.
    parent=$(sed 's/.*) [A-Za-z] \([0-9]*\) .*/\1/' "/proc/$pid/stat" 2>/dev/null || true)
    if [ "$role" = zygote ] && [ -n "$parent" ] &&
      tr '\0' '\n' <"/proc/$parent/cmdline" 2>/dev/null | grep -qx -- '--type=zygote'; then
      role=renderer
    fi
    printf '  pid %-8s %-10s Pss %s MiB, VmRSS %s MiB\n' "$pid" "${role:-browser}" \
      "$(kib_to_mib "$(awk '/^Pss:/ { print $2 }' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)")" \
      "$(kib_to_mib "$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)")"
  done
}
# Percent of one core used by the tree over $idle seconds: each thread's time since the first
# reading (all of it for a thread started meanwhile). A thread that ends in between takes its time
# since the first reading with it: the figure can only be low by that, never below zero.
idle_cpu() {
  local before after t0 t1
  before=$(tree_cpu_ns "$1")
  t0=$(date +%s%N)
  sleep "$idle"
  after=$(tree_cpu_ns "$1")
  t1=$(date +%s%N)
  # A thread whose time is below its first reading is a new one that took an ended one's number.
  awk -v ns=$((t1 - t0)) 'NR == FNR { start[$1] = $2; next }
    { x = $2 - start[$1]; d += x < 0 ? $2 : x } END { printf "%.2f", 100 * d / ns }' \
    <(echo "$before") <(echo "$after")
}
goal() { awk -v v="$1" -v g="$2" 'BEGIN { print (v < g ? "met" : "MISSED") }'; }

start_xvfb 140 180 "$work/xvfb.log"
pids+=("$xvfb_pid")
if [ "$(id -u)" = 0 ]; then export QTWEBENGINE_DISABLE_SANDBOX=1; fi
# The X11 tray (no session bus: no StatusNotifierItem host), hosted by trayer along the top edge.
unset DBUS_SESSION_BUS_ADDRESS
trayer --edge top --align right --widthtype request --height 32 --SetDockType true >/dev/null 2>&1 &
pids+=("$!")

# Each start gets a fresh home in $work: the program runs with a private /tmp where the system
# allows a mount namespace, so that no other Corvane of this user (whose single-instance socket
# lives in /tmp) receives the launch (scripts/private_tmp.sh binds the X server's socket folder back).
# The window counts as shown when a viewable top-level window named Corvane exists; polling costs
# a few ms of resolution.
desktop_start() { # $1: home, then the program's arguments; sets $desktop_pid, $window, $shown_ms
  local home port t0 pid wait_window=1
  home=$(realpath -m "$1")
  shift
  [[ " $* " == *" --minimized "* ]] && wait_window=0
  mkdir -p "$home"
  port=$(free_port)
  t0=$(date +%s%N)
  HOME=$home CORVANE_HOME=$home CORVANE_PORT=$port "${private_tmp[@]}" "$program" "$@" >"$home/out" 2>&1 &
  pid=$!
  shown_ms=
  window=
  for _ in $(seq 3000); do
    ((wait_window)) || break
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
# The program's tray icon: its small window named Corvane; "X Y" of its centre.
tray_icon_centre() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" --name '^Corvane$' 2>/dev/null); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if ((WIDTH <= 64 && HEIGHT <= 64)); then
      echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
      return
    fi
  done
}
window_hidden() {
  for _ in $(seq 200); do
    xdotool search --onlyvisible --name '^Corvane$' 2>/dev/null |
      grep -qx "$window" || return 0
    sleep 0.05
  done
  return 1
}
memory_line() { # $1: state, $2: goal in MiB, $3: the state's key in the figures; measures the tree
  # of $desktop_pid, adds a table row, a summary and the figures
  local state=$1 goal_mib=$2 key=$3 procs rss pss uss distinct distinct_mib=- met=- verdict
  read -r procs rss pss uss distinct < <(tree_memory "$desktop_pid")
  if [ "$distinct" = - ]; then
    verdict="not measured (page frame numbers need root)"
  else
    distinct_mib=$(kib_to_mib "$distinct")
    met=$(goal "$distinct" $((goal_mib * 1024)))
    verdict="$distinct_mib MiB (goal < $goal_mib MiB) $met"
  fi
  figures+=("desktop.$key.processes $procs" "desktop.$key.pss_mib $(kib_to_mib "$pss")"
    "desktop.$key.distinct_mib $distinct_mib" "desktop.$key.goal_mib $goal_mib"
    "desktop.$key.verdict $met")
  echo "process tree, $state: $procs processes, distinct resident $( [ "$distinct" = - ] && echo 'not readable' || echo "$distinct_mib MiB"), Pss sum $(kib_to_mib "$pss") MiB, VmRSS sum $(kib_to_mib "$rss") MiB, private $(kib_to_mib "$uss") MiB"
  tree_table "$desktop_pid"
  rows+=("| $state | $procs | $distinct_mib | $(kib_to_mib "$pss") |")
  summary+=("desktop memory, $state: distinct resident $verdict; $procs processes, Pss $(kib_to_mib "$pss") MiB")
}
rows=()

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
summary+=("desktop exec to window shown: median $shown_median ms of ${#times[@]} starts")
figures+=("desktop.shown_ms $shown_median" "desktop.shown_starts ${#times[@]}")

# The last start stays up: let the page settle, then measure shown, then hidden.
sleep 5
memory_line "window shown" 170 shown
cpu=$(idle_cpu "$desktop_pid")
met=$(goal "$cpu" 1)
echo "idle CPU over ${idle}s, window shown, page polling: ${cpu}% of one core"
summary+=("desktop idle CPU, window shown: ${cpu}% of one core over ${idle}s (goal < 1%) $met")
figures+=("desktop.idle_s $idle" "desktop.shown.idle_cpu_percent $cpu"
  "desktop.shown.idle_cpu_goal 1" "desktop.shown.idle_cpu_verdict $met")
shown_cpu=$cpu
# The page's header as painted, for the re-show timing below: the name, the version and the pairing
# badge, which the page shows once it has read the status.
header_rows=72
painted=$("$probe" hash "$window" "$header_rows")

"$xclose" "$window"
window_hidden || echo "the window did not hide"
sleep 5
memory_line "window hidden" 120 hidden
cpu=$(idle_cpu "$desktop_pid")
met=$(goal "$cpu" 0.1)
echo "idle CPU over ${idle}s, window hidden: ${cpu}% of one core"
summary+=("desktop idle CPU, window hidden: ${cpu}% of one core over ${idle}s (goal < 0.1%) $met")
figures+=("desktop.hidden.idle_cpu_percent $cpu" "desktop.hidden.idle_cpu_goal 0.1"
  "desktop.hidden.idle_cpu_verdict $met")
hidden_cpu=$cpu

# Re-show: a click on the tray icon (the window hidden, its page discarded) to the page's header
# painted as before, status read: the page's last frame, kept while hidden, is shown until the
# reloaded page paints over it. Includes starting xdotool (a few ms).
reshow=()
icon=$(tray_icon_centre "$desktop_pid")
if [ -z "$icon" ]; then
  echo "no tray icon: re-show not measured"
else
  for i in $(seq "$reshows"); do
    sleep 2 # the renderer has ended and the double-click interval has passed
    t0=$(date +%s%N)
    xdotool mousemove $icon click 1 mousemove 0 0
    if t1=$("$probe" wait "$window" "$header_rows" "$painted" 10000); then
      reshow+=($(((t1 - t0) / 1000000)))
    else
      echo "re-show $i: the page's header was not painted as before within 10 s"
    fi
    "$xclose" "$window"
    window_hidden || echo "the window did not hide"
  done
fi
if ((${#reshow[@]} > 0)); then
  reshow_median=$(printf '%s\n' "${reshow[@]}" | sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }')
  met=$(goal "$reshow_median" 300)
  echo "tray click to page painted: median ${reshow_median} ms of ${#reshow[@]} (${reshow[*]})"
  summary+=("desktop re-show, tray click to page painted: median $reshow_median ms of ${#reshow[@]} of $reshows clicks (goal < 300 ms) $met")
  figures+=("desktop.reshow_ms $reshow_median" "desktop.reshow_clicks ${#reshow[@]}"
    "desktop.reshow_tries $reshows" "desktop.reshow_goal_ms 300" "desktop.reshow_verdict $met")
else
  reshow_median=-
  summary+=("desktop re-show: not measured")
fi
desktop_stop "$desktop_pid"

# Started into the tray, never shown.
desktop_start "$work/minimized" --minimized
for _ in $(seq 200); do [ -n "$(tray_icon_centre "$desktop_pid")" ] && break; sleep 0.05; done
sleep 10
memory_line "started --minimized, never shown" 120 minimized
desktop_stop "$desktop_pid"

echo
echo "| state | processes | distinct resident MiB | Pss MiB |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo "idle CPU: shown ${shown_cpu}%, hidden ${hidden_cpu}% of one core over ${idle}s; re-show median ${reshow_median} ms"
echo
printf 'summary: %s\n' "${summary[@]}"
printf 'figure: %s\n' "${figures[@]}"
