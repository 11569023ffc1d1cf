#!/usr/bin/env bash
# Installs the Debian packages Tagomatic needs: to build and run it; with
# --package also to make its Debian package (dpkg-shlibdeps and file for
# cpack); with --tests also to test it (GoogleTest, tmux, a CUPS scheduler for
# the spooler tests, the PostgreSQL server for the database tests, clang for
# the second compiler, locales for a Latin-1 locale); with --bench also what
# the benches run beside the program (tmux, the sqlite3 shell, psql and the
# PostgreSQL server, less); and any further packages named on the command line.
set -euo pipefail
pkgs=(g++ cmake make pkg-config libncurses-dev libsqlite3-dev libsodium-dev libcups2-dev libpq-dev)
while [ $# -gt 0 ]; do
  case "$1" in
  --package) pkgs+=(dpkg-dev file) ;;
  --tests) pkgs+=(dpkg-dev file libgtest-dev libgmock-dev tmux cups-daemon clang postgresql locales) ;;
  --bench) pkgs+=(tmux sqlite3 postgresql less) ;;
  *) break ;;
  esac
  shift
done
pkgs+=("$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
# Recommended packages stay out: cups-daemon would bring a whole desktop
# printing stack (avahi, colord, cups-browsed) that nothing here uses.
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
