# Helpers the scripts share; sourced, never run: a private X server, a free loopback port, and the
# command prefix that gives a program a private /tmp.

# start_xvfb FIRST LAST LOG: starts Xvfb on the first display number from FIRST to LAST that has
# neither a socket nor a lock file, its output in LOG; waits up to 5 seconds for its socket,
# exports DISPLAY and sets xvfb_pid. Stopping it is the caller's part.
start_xvfb() {
  local first=$1 last=$2 log=$3 n
  for n in $(seq "$first" "$last"); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break
  done
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  export DISPLAY=":$n"
}

# free_port: prints a port on 127.0.0.1 that nothing listens on right now.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then echo "$port"; return; fi
  done
}

# "${private_tmp[@]}" COMMAND...: runs COMMAND with a private /tmp where the system allows a mount
# namespace, else as it is (see private_tmp.sh). The command keeps the process id it was started
# with.
private_tmp=(sh "$(dirname "${BASH_SOURCE[0]}")/private_tmp.sh")
