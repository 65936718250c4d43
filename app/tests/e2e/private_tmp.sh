#!/bin/sh
# Runs a command with a private /tmp when the system allows a mount namespace (root, or a
# container that permits it), else as it is.
#
# The program's single-instance socket has a fixed name in /tmp: a Corvane that anyone else runs
# for this user on this machine would receive the tests' launches. The X server stays reachable
# through its abstract socket.
if unshare --mount true 2>/dev/null; then
  exec unshare --mount --propagation private sh -c \
    'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec "$@"' private_tmp "$@"
fi
exec "$@"
