#!/usr/bin/env bash
# Installs the Debian packages Tagomatic needs to build, run and test, and
# any further packages named on the command line.
set -euo pipefail
pkgs=(g++ cmake make pkg-config libncurses-dev libsqlite3-dev libsodium-dev libcups2-dev
      libgtest-dev libgmock-dev tmux "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
