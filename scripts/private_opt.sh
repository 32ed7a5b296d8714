# Sourced first by the scripts that run the plug-in. The plug-in keeps its own files in
# /opt/Korvane/plugin/pavlet/; run as root, the calling script starts over in a mount namespace of
# its own with an empty tmpfs on /opt, so that the machine's /opt is never written. Run as any
# other user, the plug-in cannot write there and goes on without its task lock.
if [[ $EUID -eq 0 && -z "${PAVLET_PRIVATE_OPT:-}" ]]; then
  export PAVLET_PRIVATE_OPT=1
  exec unshare --mount --propagation private -- \
    bash -c 'mount -t tmpfs -o mode=0755 tmpfs /opt && exec bash "$0" "$@"' "$0" "$@"
fi
