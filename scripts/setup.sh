#!/usr/bin/env bash
# Installs what building, running and testing Cobbleton needs on Debian 12, and nothing that is
# already there. Safe to run again: a second run changes nothing.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git clang libclang-rt-14-dev
  # libraries of the back end
  libasio-dev libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libexpat1-dev
  libbrotli-dev brotli libsodium-dev libarchive-dev libsecret-1-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # what GTK's and WebKit's link brings in (their copyright files go into the notices)
  libglib2.0-dev libsoup-3.0-dev libgdk-pixbuf-2.0-dev libpango1.0-dev libcairo2-dev
  libharfbuzz-dev libatk1.0-dev zlib1g-dev
  # the iPhone service behind /var/run/usbmuxd, which also pairs a phone when it is plugged in
  usbmuxd
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libplist-dev
  python3 openssl xvfb xauth x11-utils openbox dbus dbus-x11 gnome-keyring libsecret-tools
  webkit2gtk-driver chromium libimobiledevice-utils minisign
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js may come from another source than Debian; only its commands matter.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
  echo "setup: installing ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The front end's packages, installed exactly as the lock file says, again only when it changed.
if [ -f "$here/frontend/package-lock.json" ]; then
  stamp="$here/frontend/node_modules/.cobbleton-lock.sha256"
  want=$(sha256sum "$here/frontend/package-lock.json" | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    (cd "$here/frontend" && npm ci --no-audit --no-fund)
    echo "$want" >"$stamp"
  fi
fi
