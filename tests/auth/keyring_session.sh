#!/bin/sh
# Runs a command inside a D-Bus session of its own whose Secret Service is a gnome-keyring-daemon
# with a fresh login keyring unlocked by an empty password, all under a temporary home folder
# that is removed afterwards. Needs no display: nothing may prompt.
#
#   keyring_session.sh COMMAND [ARG...]
set -eu
root=$(mktemp -d "${TMPDIR:-/tmp}/zpk-keyring-XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -m 700 "$root/runtime"
export HOME="$root/home"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_CACHE_HOME="$HOME/.cache"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
# Inside the session: start the daemon (it reads the password up to the end of its input; one
# newline is the empty password), wait until it owns the Secret Service name, then run COMMAND.
inner='
printf "\n" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
tries=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true"; do
  tries=$((tries + 1))
  if [ "$tries" -gt 200 ]; then echo "keyring_session: no Secret Service" >&2; exit 1; fi
  sleep 0.05
done
exec "$@"'
dbus-run-session -- sh -c "$inner" keyring-session "$@"
