# Sourced first by the scripts that run the plug-in. The plug-in keeps its own files in
# /opt/Korvane/plugin/pavlet/; run as root, the calling script starts over in a mount namespace of
# its own with an empty tmpfs on /opt, so that the machine's /opt is never written. In a chroot,
# where / is no mount point and cannot be made private, the tmpfs is kept only when the mount it
# went to passes no mounts on. Run as any other user, the plug-in cannot write there and goes on
# without its task lock.
if [[ $EUID -eq 0 && -z "${PAVLET_PRIVATE_OPT:-}" ]]; then
  export PAVLET_PRIVATE_OPT=1
  # A minimal system may lack mount and findmnt: the setup installs them with the rest.
  bash "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
  exec unshare --mount --propagation unchanged -- bash -c '
    mount --make-rprivate / 2>/dev/null || true
    mount -t tmpfs -o mode=0755 tmpfs /opt || exit 1
    if [[ $(findmnt -n -o PROPAGATION --mountpoint /opt | tail -n 1) != private ]]; then
      umount -l /opt
      echo "private-opt: / is no mount point and the mount it lies in shares its mounts" >&2
      exit 1
    fi
    exec bash "$0" "$@"' "$0" "$@"
fi
