#!/usr/bin/env bash
# Builds the release configuration with clang, the second compiler (warnings
# as errors, tests included, in build-clang/), and with GCC the programs of
# the package (warnings as errors, in build-package/). Makes the Debian
# package with cpack and checks it as Debian would: lintian --pedantic
# without an error or a warning, the programs hardened, the copyright file
# and the changelog. Then it unpacks the package into a temporary root and
# runs the programs from there: the version, a working directory set up, the
# main screen and its F1 help, read from the help file the package put in
# share/tagomatic.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh" --tests lintian devscripts
cmake -S "$top" -B "$top/build-clang" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
  -DTAGOMATIC_TESTS=ON -DTAGOMATIC_WERROR=ON >/dev/null
cmake --build "$top/build-clang" -j"$(nproc)"
# The package is GCC's, as Debian's are: glibc's headers take clang 14 for
# an older GCC and leave C++ without their checked calls (fortify).
build=$top/build-package
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DTAGOMATIC_TESTS=OFF \
  -DTAGOMATIC_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/tagomatic_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/tagomatic_*.deb)

tmp=$(mktemp -d)
sock=tagomatic-package-$$
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
root=$tmp/root
desk=$tmp/desk
dpkg-deb -x "$deb" "$root"
export TAGOMATIC_OWNER_PASSWORD=package-test XDG_CONFIG_HOME=$tmp/config

passed=0 failed=0
check() { # check WHAT COMMAND...: passes when COMMAND succeeds
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok: $what"
  else
    failed=$((failed + 1))
    echo "FAILED: $what"
  fi
}
has() { grep -qF -- "$1"; }
quietly() { "$@" >/dev/null; }

version=$(sed -n 's/^project(tagomatic VERSION \([0-9.]*\).*/\1/p' "$top/CMakeLists.txt")
check "the package's version is the project's ($version)" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "README.md names the package built" has "$(basename "$deb")" <"$top/README.md"

# lintian's errors and warnings fail (so does lintian failing); so do its
# notes on hardening, sections a binary should not keep and misspelt texts.
# Whatever it says is shown.
lint_status=0
lint=$(lintian --pedantic --display-info --show-overrides --fail-on error,warning "$deb" 2>/dev/null) ||
  lint_status=$?
[ -n "$lint" ] && echo "$lint"
check "lintian --pedantic: no error, no warning" \
  bash -c '[ "$1" -eq 0 ] && ! grep -qE "^I: [^ ]+ (hardening-|binary-has-unneeded-section|spelling-error)" <<<"$2"' \
  _ "$lint_status" "$lint"
hardened() { # hardened PROGRAM: the five protections hardening-check looks for
  local found
  found=$(hardening-check "$1" | grep -cE '^ (Position Independent Executable|Stack protected|Fortify Source functions|Read-only relocations|Immediate binding): yes')
  [ "$found" -eq 5 ] || { hardening-check "$1"; return 1; }
}
for program in tagomatic tagomatic-setup; do
  check "$program: PIE, stack protector, fortify, relro, bindnow" hardened "$root/usr/bin/$program"
  check "$program: no .comment section" bash -c '! readelf -S -W "$1" | grep -qF " .comment "' _ \
    "$root/usr/bin/$program"
done
doc=$root/usr/share/doc/tagomatic
check "the copyright file in Debian's form states the MIT licence" \
  bash -c 'head -1 "$1" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" &&
           grep -qx "License: Expat" "$1" && grep -qF " Permission is hereby granted, free of charge," "$1"' \
  _ "$doc/copyright"
check "changelog.gz: its newest entry is $version" has "tagomatic ($version) " < <(zcat "$doc/changelog.gz" | head -1)
check "the description keeps its ';'" has "its reports; several stations" < <(dpkg-deb -f "$deb" Description)
check "bash completion for both programs" \
  bash -c 'for p in tagomatic tagomatic-setup; do source "$1/$p" && complete -p "$p" >/dev/null || exit 1; done' \
  _ "$root/usr/share/bash-completion/completions"
depends=$(dpkg-deb -f "$deb" Depends)
check "dependencies computed from the linked libraries ($depends)" \
  bash -c 'for lib in libncursesw6 libsqlite3-0 libsodium23 libcups2 libpq5 libstdc++6; do
             [[ "$1" == *"$lib "* ]] || exit 1; done' _ "$depends"
check "the files where GNUInstallDirs puts them" test -x "$root/usr/bin/tagomatic" -a \
  -x "$root/usr/bin/tagomatic-setup" -a -f "$root/usr/share/tagomatic/Tagomatc.hlp" -a \
  -f "$root/usr/share/man/man1/tagomatic.1.gz" -a -f "$root/usr/share/man/man1/tagomatic-setup.1.gz" -a \
  -f "$root/usr/share/doc/tagomatic/README.md"
check "tagomatic --version" test "$("$root/usr/bin/tagomatic" --version)" = "tagomatic $version"
check "tagomatic-setup --version" test "$("$root/usr/bin/tagomatic-setup" --version)" = "tagomatic-setup $version"
check "tagomatic --help names the unpacked help file" \
  has "$root/usr/share/tagomatic/Tagomatc.hlp" < <("$root/usr/bin/tagomatic" --help)
check "the manual pages are the program's" has "tagomatic $version" < <(zcat "$root/usr/share/man/man1/tagomatic.1.gz")
check "tagomatic-setup DIR" quietly "$root/usr/bin/tagomatic-setup" "$desk"
check "the delivered files written" test -f "$desk/FED_CTL.DAT" -a -f "$desk/PRINTCTL.DAT"
check "no help file beside the program or in the working directory" \
  test ! -e "$root/usr/bin/Tagomatc.hlp" -a ! -e "$desk/Tagomatc.hlp"

# The unpacked program on a terminal: the main screen, then F1 shows the
# main menu's help, then Quit.
screen() { tmux -L "$sock" capture-pane -p -t app; }
wait_for() { # wait_for TEXT: polls the screen for up to 20 seconds
  local i
  for ((i = 0; i < 400; i++)); do
    screen | has "$1" && return 0
    sleep 0.05
  done
  echo "--- screen without \"$1\":"
  screen
  return 1
}
wait_gone() { # wait_gone TEXT: polls until TEXT has left the screen
  local i
  for ((i = 0; i < 400; i++)); do
    screen | has "$1" || return 0
    sleep 0.05
  done
  return 1
}
tmux -L "$sock" -f /dev/null start-server \; set -g remain-on-exit on \; \
  new-session -d -x 80 -y 25 -s app -e LC_ALL=C.UTF-8 \
  "'$root/usr/bin/tagomatic' -C '$desk'; echo exit=\$?; exec sleep 600"
check "the main screen" wait_for "Tagomatic V1.5"
tmux -L "$sock" send-keys -t app F1
check "F1 shows the main menu's help from share/tagomatic" wait_for "THE MAIN MENU"
keys() { tmux -L "$sock" send-keys -t app "$@"; }
keys Escape
check "Esc closes the help" wait_gone "THE MAIN MENU"
keys End
wait_for "Exit this program" >/dev/null && keys Enter
wait_for "Quit    " >/dev/null && keys Enter
check "Quit ends the program with status 0" wait_for "exit=0"

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
