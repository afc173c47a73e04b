#!/usr/bin/env bash
# The Debian package as a user gets it: made with cpack from the build,
# installed into a scratch root with dpkg (unpacked when not root), then its
# files checked and its programs run from another folder: each answers
# --version and -h, rigtrak starts headless and F1 finds rghelp beside it, a
# missing configuration reaches standard error, the man pages read cleanly,
# the units name the installed rigtrak and the completion offers exactly the
# options each program's --help lists.
# Usage: package_test.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build="$(cd "$1" && pwd)"
scratch="$2"
rm -rf "$scratch"
mkdir -p "$scratch"
scratch="$(cd "$scratch" && pwd)"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

(cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >cpack.log 2>&1) || {
  cat "$scratch/cpack.log"
  exit 1
}
deb="$scratch/cpack/rigtrak.deb"
[ -f "$deb" ] || { echo "no package at $deb"; exit 1; }

# ---- the package's fields
version="$("$build/src/apps/rigtrak" --version | awk '{print $2}')"
[ "$(dpkg-deb -f "$deb" Package)" = rigtrak ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), rigtrak says $version"
for lib in libsdl2 libsndfile1 libsoxr0 libpng16; do
  dpkg-deb -f "$deb" Depends | grep -q "$lib" || fail "Depends lacks $lib: $(dpkg-deb -f "$deb" Depends)"
done

# ---- installed into a scratch root
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
if [ "$(id -u)" -eq 0 ]; then
  # The libraries are the host's: the scratch root's database has none.
  dpkg --root="$root" --force-depends --log=/dev/null -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log"; exit 1; }
  dpkg --root="$root" -s rigtrak | grep -q "^Status: install ok installed" || fail "dpkg status"
else
  dpkg-deb -x "$deb" "$root"
fi
usr="$root/usr"
for f in bin/rigtrak bin/rghelp bin/rgsetup bin/rgident \
  share/man/man1/rigtrak.1 share/man/man1/rghelp.1 share/man/man1/rgsetup.1 share/man/man1/rgident.1 \
  share/bash-completion/completions/rigtrak share/bash-completion/completions/rgsetup \
  share/bash-completion/completions/rghelp share/bash-completion/completions/rgident \
  lib/systemd/system/rigtrak-record.service lib/systemd/system/rigtrak-record@.service; do
  [ -e "$usr/$f" ] || fail "the package lacks /usr/$f"
done

# ---- the programs, run from another folder with only the system in PATH
elsewhere="$scratch/elsewhere"
mkdir -p "$elsewhere"
cd "$elsewhere"
export PATH=/usr/bin:/bin
unset DISPLAY WAYLAND_DISPLAY RGTK_DISPLAY RGTK_KEYS RGTK_DUMP RGTK_CARD RGTK_AUDIO_IN RGTK_AUDIO_OUT
for p in rigtrak rghelp rgsetup rgident; do
  out="$("$usr/bin/$p" --version)" || fail "$p --version ended with $?"
  [ -n "$out" ] || fail "$p --version printed nothing"
  "$usr/bin/$p" -h | grep -q "^Usage: $p" || fail "$p -h shows no usage"
done

# No configuration, as a fresh service would start: the fatal page reaches
# standard error and the status is the page's.
status=0
RGTK= "$usr/bin/rigtrak" --display headless >out.txt 2>err.txt </dev/null || status=$?
[ "$status" -eq 1 ] || fail "rigtrak without RIGTRAK.CFG ended with $status"
grep -q "Could not open config file" err.txt || fail "no fatal page on stderr: $(cat err.txt)"

# F1 runs the rghelp installed beside rigtrak; rghelp takes its display and
# keys from the environment, rigtrak its own from the command line.
"$build/tools/rg_demo_files" . >/dev/null
mkdir -p help_dumps
printf '<PgDn><dump help><Esc>' >help_keys.txt
status=0
RGTK= RGSET=1 RGTK_DISPLAY=headless RGTK_KEYS="$elsewhere/help_keys.txt" \
  RGTK_DUMP="$elsewhere/help_dumps" "$usr/bin/rigtrak" --display headless \
  --keys-text '<F1><dump back><Esc>' --dump-dir dumps >out.txt 2>err.txt </dev/null || status=$?
[ "$status" -eq 0 ] || fail "rigtrak with F1 ended with $status: $(cat err.txt)"
grep -q "RIGTRAK help" help_dumps/help.txt 2>/dev/null || fail "F1 did not show rghelp's pages"
grep -q "FILE NAME:" dumps/back.txt 2>/dev/null || fail "no trace screen after F1"

# ---- man pages: groff finds nothing to warn about, each names its
# program's version, and rigtrak(1) (made from the help text) has every
# option of rigtrak --help.
for p in rigtrak rghelp rgsetup rgident; do
  page="$usr/share/man/man1/$p.1"
  if command -v groff >/dev/null; then
    warnings="$(groff -man -Tutf8 -ww -z "$page" 2>&1)"
    [ -z "$warnings" ] || fail "$p.1: $warnings"
  fi
  want="$("$usr/bin/$p" --version | awk '{print $NF}')"
  head -n 1 "$page" | grep -qF " $want\"" || fail "$p.1 says $(head -n 1 "$page"), $p --version $want"
done
for opt in $("$usr/bin/rigtrak" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qF -- "${opt//-/\\-}" "$usr/share/man/man1/rigtrak.1" || fail "rigtrak.1 lacks $opt"
done

# ---- the units start the installed rigtrak headless, recording
for unit in rigtrak-record.service rigtrak-record@.service; do
  grep -q "^ExecStart=/usr/bin/rigtrak --display headless --record" "$usr/lib/systemd/system/$unit" ||
    fail "$unit: $(grep ExecStart "$usr/lib/systemd/system/$unit")"
done
grep -q "^WorkingDirectory=/srv/rigtrak/%i$" "$usr/lib/systemd/system/rigtrak-record@.service" ||
  fail "the template's instance is not its folder"

# ---- completion: the options each --help lists, no more and no fewer, and
# the values of --display
# shellcheck disable=SC1091
source "$usr/share/bash-completion/completions/rigtrak"
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _rigtrak
  printf '%s\n' "${COMPREPLY[@]}" | sort -u
}
for p in rigtrak rghelp rgsetup rgident; do
  offered="$(complete_words "$p" - | tr '\n' ' ')"
  listed="$("$usr/bin/$p" --help | grep -o -- '-\(-[a-z][a-z-]*\|h\b\)' | sort -u | tr '\n' ' ')"
  [ "$offered" = "$listed" ] || fail "$p: completion offers [$offered], --help lists [$listed]"
done
[ "$(complete_words rigtrak --display "" | tr '\n' ' ')" = "headless terminal window " ] ||
  fail "--display values: $(complete_words rigtrak --display "")"
[ -z "$(complete_words rigtrak -- -)" ] || fail "options offered after --"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "package: installs into a scratch root, runs from another folder, F1 finds rghelp"
