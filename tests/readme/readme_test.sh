#!/usr/bin/env bash
# Runs the README's sh blocks as a person would: from a scratch copy of the
# repository root whose build/ is the test build, each block as one bash
# script that must end with status 0, in the order they stand. Blocks marked
# <!-- readme-test: skip (why) --> are left out. Stand-ins for the person:
# demo/ is made as scripts/run makes it, their key at RGSETUP is F1, the bare
# `rigtrak` is the one `cmake --install` puts under a scratch prefix, and tmux
# is a private server. Then a few things the blocks claim are checked.
# Usage: readme_test.sh SOURCE_DIR BUILD_DIR SCRATCH_DIR
set -euo pipefail
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
scratch="$3"
rm -rf "$scratch"
mkdir -p "$scratch"
scratch="$(cd "$scratch" && pwd)"
root="$scratch/root"
mkdir -p "$root" "$scratch/home" "$scratch/tmux"

# build/: the test build's programs and tools, rgsetup behind a person who
# presses F1 (it aborts, leaving the file as it was).
mkdir -p "$root/build/src/apps"
ln -s "$build/tools" "$root/build/tools"
for p in "$build"/src/apps/*; do
  [ -x "$p" ] && [ -f "$p" ] && ln -s "$p" "$root/build/src/apps/$(basename "$p")"
done
rm "$root/build/src/apps/rgsetup"
cat >"$root/build/src/apps/rgsetup" <<SH
#!/bin/sh
exec "$build/src/apps/rgsetup" --display headless --keys-text '<F1>' --dump-dir "$scratch" "\$@"
SH
chmod +x "$root/build/src/apps/rgsetup"
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log"
"$src/scripts/demo" "$build" "$root/demo" >"$scratch/demo.log" 2>&1 ||
  { cat "$scratch/demo.log"; exit 1; }

# A person's shell, not this test's: nothing of RIGTRAK's environment, no
# display, no outer tmux; tmux's server private and started clean.
for v in $(env | sed -n 's/^\(RGTK[A-Z_]*\|RGSET\|BLASTER\)=.*/\1/p'); do unset "$v"; done
unset DISPLAY WAYLAND_DISPLAY TMUX
export HOME="$scratch/home" TMUX_TMPDIR="$scratch/tmux"
export PATH="$scratch/prefix/bin:/usr/bin:/bin"
# The blocks' output is read back: a locale that is not installed would make
# every shell warn into it. C.UTF-8 is on every Debian machine.
export LC_ALL=C.UTF-8
have_tmux=0
command -v tmux >/dev/null && have_tmux=1
cleanup() { [ "$have_tmux" -eq 1 ] && tmux kill-server 2>/dev/null || true; }
trap cleanup EXIT

# The blocks, numbered in order.
awk -v out="$scratch/block" '
  /^<!-- readme-test: skip/ { skip = 1; next }
  /^```sh$/ { n++; inside = 1; file = out n (skip ? ".skip" : ".sh"); printf "" > file; skip = 0; next }
  inside && /^```$/ { inside = 0; close(file); next }
  inside { print > file; next }
  NF { skip = 0 }
' "$src/README.md"

failures=0
ran=0
for block in $(ls "$scratch"/block* | sort -V); do
  name="$(basename "$block")"
  case "$name" in *.skip) continue ;; esac
  if [ "$have_tmux" -eq 0 ] && grep -q '^tmux ' "$block"; then
    echo "skipped $name: tmux is not installed"
    continue
  fi
  if ! command -v xvfb-run >/dev/null && grep -q '^xvfb-run ' "$block"; then
    echo "skipped $name: xvfb-run is not installed"
    continue
  fi
  ran=$((ran + 1))
  if ! (cd "$root" && timeout 300 bash -e -o pipefail "$block") >"$block.out" 2>&1; then
    echo "FAIL: README block $name ended with an error:"
    sed 's/^/  | /' "$block"
    echo "  output:"
    sed 's/^/  > /' "$block.out"
    failures=$((failures + 1))
  fi
done
[ "$ran" -gt 0 ] || { echo "no README block ran"; exit 1; }

# What the blocks say they show.
expect() {  # FILE TEXT WHAT
  grep -qF -- "$2" "$1" 2>/dev/null || { echo "FAIL: $3"; failures=$((failures + 1)); }
}
all="$scratch/all.out"
cat "$scratch"/block*.out >"$all"
# The demo's figures: the first key-up's position, and for how many of the
# transmissions the spectral scorer names the radio that keyed (scan.csv).
ident="$scratch/block2.sh.out"
said_pos="$(grep -o 'column of `rgident --log`: [0-9]*' "$src/README.md" | awk '{print $NF}')"
got_pos="$(awk '$1 == "1" && NF >= 5 { print $4; exit }' "$ident")"
[ -n "$said_pos" ] && [ "$said_pos" = "$got_pos" ] ||
  { echo "FAIL: the README's first key-up is '$said_pos', rgident --log says '$got_pos'"; failures=$((failures + 1)); }
said_right="$(grep -o 'names the right radio first for [0-9]* of the' "$src/README.md" | head -n 1 | awk '{print $7}')"
got_right="$(tail -n +2 "$root/demo/scan.csv" | cut -d, -f1 | paste - <(awk 'NR > 1 { print $6 }' "$ident") |
  awk '{ if ($2 == sprintf("TX%03d", $1) substr($2, 6)) n++ } END { print n + 0 }')"
[ "$said_right" = "$got_right" ] ||
  { echo "FAIL: the README says the spectral scorer is right $said_right times, rgident --log $got_right"; failures=$((failures + 1)); }
expect "$all" "FOX.RAW: 13 transmissions" "the unattended example's summary line"
expect "$root/demo/out/moved.txt" "FILE NAME" "the headless example's dump"
expect "$root/demo/out-w/gfx.window.png" "PNG" "the window run's dump"
if [ "$have_tmux" -eq 1 ]; then
  for key in "<F1>" "<F10>" "<Up>" "<Del>" "<BS>" "<Esc>"; do
    expect "$root/demo/keys.log" "$key" "pcdemo in tmux got $key"
  done
  expect "$all" "FILE NAME: FOX.RAW" "the first capture of RIGTRAK in tmux shows its screen"
fi
expect "$all" "unknown key name <Fx>" "pcdemo's bad key script message"
expect "$all" "standard input is not a terminal either" "rigtrak without a display or terminal"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "readme: $ran blocks ran as written"
