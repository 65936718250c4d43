#!/bin/sh
# Runs a command with a private /tmp when the system allows a mount namespace (root, or a
# container that permits it), else as it is.
#
# The program's single-instance socket has a fixed name under /tmp (or in the session runtime
# folder, which is replaced by a fresh one under the private /tmp): a Corvane that anyone else runs
# for this user on this machine would receive the launches of the end-to-end tests and of the
# benchmarks.
# What the command itself needs from the real /tmp (a checkout or build tree there, the X server's
# socket folder) is bound back in at the same path. The command keeps this script's
# process id. Used by the end-to-end tests (through ctest) and by scripts/bench (see lib.sh).
if unshare --mount true 2>/dev/null; then
  exec unshare --mount --propagation private sh -c '
    set -e
    keep=$(mktemp -d /run/corvane-e2e.XXXXXX 2>/dev/null || mktemp -d /var/tmp/corvane-e2e.XXXXXX)
    mount --bind /tmp "$keep"
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    for path in "$PWD" "$@" "${CORVANE_BIN:-}" "${CORVANE_E2E_XCLOSE:-}" "${CORVANE_E2E_OUT:-}" \
                /tmp/.X11-unix; do
      case $path in
        /tmp/?*) ;;
        *) continue ;;
      esac
      top=${path#/tmp/}
      top=${top%%/*}
      [ -e "$keep/$top" ] || continue
      [ -e "/tmp/$top" ] && continue
      if [ -d "$keep/$top" ]; then mkdir "/tmp/$top"; else : >"/tmp/$top"; fi
      mount --bind "$keep/$top" "/tmp/$top"
    done
    umount -l "$keep"
    rmdir "$keep"
    # The single-instance socket goes to the session runtime folder when there is one: a private
    # one here keeps it away from a Corvane that the user runs in their session.
    if [ -n "${XDG_RUNTIME_DIR:-}" ]; then
      XDG_RUNTIME_DIR=$(mktemp -d /tmp/runtime.XXXXXX)
      export XDG_RUNTIME_DIR
    fi
    exec "$@"' private_tmp "$@"
fi
exec "$@"
