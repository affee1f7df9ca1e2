#!/usr/bin/env bash
# Installs what building, running and testing need on a fresh Debian machine (as root, or with sudo).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  build-essential cmake pkg-config git python3
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  libasio-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libcurl4-openssl-dev libsodium-dev
  libbrotli-dev brotli zlib1g-dev libcups2-dev libcairo2-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  cups cups-client cups-bsd cups-filters
  bubblewrap xdg-dbus-proxy
  xvfb xauth dbus dbus-x11 x11-utils xdotool wmctrl openbox python3-gi gir1.2-glib-2.0 iproute2 imagemagick ca-certificates openssl minisign
  g++-aarch64-linux-gnu
  nodejs npm chromium poppler-utils
  xclip
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# node and npm may come from outside Debian on some machines: accept any node >= 20 on the PATH.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
filtered=()
for p in "${missing[@]}"; do [ -n "$p" ] && filtered+=("$p"); done
if [ ${#filtered[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${filtered[@]}"
fi

if [ -f "$here/web/package-lock.json" ]; then
  (cd "$here/web" && { [ -d node_modules ] && npm ls --depth=0 >/dev/null 2>&1 || npm ci --no-audit --no-fund; })
fi
