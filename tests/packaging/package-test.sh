#!/usr/bin/env bash
# Builds the Debian package of a build tree with cpack in a scratch folder, unpacks it with
# dpkg-deb into a folder of its own (never into the system) and checks it: the control
# fields (a maintainer with an address), the files and their content (the copyright file
# in Debian's machine-readable form, the manual page with the package's /usr paths), that
# no maintainer script runs ldconfig for the private encoder module, and that the program
# it holds runs.
# Usage: package-test.sh BUILD_DIR SOURCE_DIR SCRATCH_DIR. Exit 77 (skipped) without
# cpack, dpkg-deb or dpkg-shlibdeps.
set -euo pipefail

build=$1
source=$2
scratch=$3

for tool in cpack dpkg-deb dpkg-shlibdeps gzip cmp; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (scripts/install-deps.sh installs it)"
    exit 77
  fi
done

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
expect_eq() {  # WHAT ACTUAL EXPECTED
  if [ "$2" != "$3" ]; then fail "$1: '$2', expected '$3'"; fi
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  echo "FAIL: cpack did not build the package"
  exit 1
fi
arch=$(dpkg --print-architecture)
deb=$scratch/out/tarvolk_1.0_$arch.deb
if [ ! -f "$deb" ]; then
  ls -l "$scratch/out"
  echo "FAIL: no $deb"
  exit 1
fi

# The control fields.
expect_eq Package "$(dpkg-deb -f "$deb" Package)" tarvolk
expect_eq Version "$(dpkg-deb -f "$deb" Version)" 1.0
expect_eq Architecture "$(dpkg-deb -f "$deb" Architecture)" "$arch"
expect_eq Maintainer "$(dpkg-deb -f "$deb" Maintainer)" "The tarvolk developers <tarvolk@example.org>"
grep -Eq '^[^<>]+ <[^@<> ]+@[^@<> ]+\.[a-z]+>$' <<<"$(dpkg-deb -f "$deb" Maintainer)" ||
  fail "the maintainer has no address"

# No maintainer script: the encoder module is the program's own, loaded by path, so no
# ldconfig run or trigger belongs to it.
control=$scratch/control
dpkg-deb -e "$deb" "$control"
for script in postinst postrm preinst prerm triggers shlibs; do
  [ -e "$control/$script" ] && fail "the package has a $script: $(tr '\n' ' ' <"$control/$script")"
done
if grep -rqs ldconfig "$control"; then fail "a control file runs ldconfig"; fi
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries the program and its encoder module are linked with, each with the version
# dpkg-shlibdeps found.
for package in libc6 libcairo2 libgif7 libpng16-16 libstdc++6 libwebp7 libwebpmux3 \
  libavcodec59 libavformat59 libavutil57 libswscale6 libmicrohttpd12; do
  if ! grep -Eq "(^|, )${package//+/\\+} \(>= [0-9][^)]*\)(,|$)" <<<"$depends"; then
    fail "Depends does not name $package with a version"
  fi
done

# The files: the program, its encoder module, the compressed manual page, the completion and
# the script, and nothing else.
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $NF}' | sort | tr '\n' ' ')
expect_eq "files" "$files" \
  "./usr/bin/tarvolk ./usr/lib/tarvolk/encoders/tarvolk-encoders.so ./usr/share/bash-completion/completions/tarvolk ./usr/share/doc/tarvolk/changelog.gz ./usr/share/doc/tarvolk/copyright ./usr/share/man/man1/tarvolk.1.gz ./usr/share/tarvolk/animate.gp ./usr/share/zsh/vendor-completions/_tarvolk "
root=$scratch/root
dpkg-deb -x "$deb" "$root"
program=$root/usr/bin/tarvolk
page=$root/usr/share/man/man1/tarvolk.1.gz
[ -x "$program" ] || fail "usr/bin/tarvolk is not executable"
if gzip -t "$page" 2>/dev/null; then
  # doc/tarvolk.1 with the package's paths in place of its placeholders.
  sed -e 's|@CMAKE_INSTALL_FULL_DATADIR@|/usr/share|g' -e 's|@TARVOLK_MODULE_FULL_DIR@|/usr/lib/tarvolk/encoders|g' \
    -e 's|@CMAKE_INSTALL_PREFIX@|/usr|g' "$source/doc/tarvolk.1" >"$scratch/expected.1"
  gzip -dc "$page" >"$scratch/packed.1"
  cmp -s "$scratch/packed.1" "$scratch/expected.1" ||
    fail "the manual page is not doc/tarvolk.1 with the /usr paths"
  grep -q '^gnuplot /usr/share/tarvolk/animate.gp$' "$scratch/packed.1" ||
    fail "the manual page's example does not name /usr/share/tarvolk/animate.gp"
  grep -q '^\.I /usr/share/bash-completion/completions/tarvolk$' "$scratch/packed.1" ||
    fail "the manual page's FILES do not name the /usr completion"
  if grep -q '/usr/local\|@' "$scratch/packed.1"; then
    fail "the manual page names /usr/local or keeps a placeholder: $(grep -m1 '/usr/local\|@' "$scratch/packed.1")"
  fi
  # gzip -n: no file name (FLG bit 3 clear) and no time (MTIME zero) in the header.
  header=$(od -A n -t x1 -N 8 "$page" | tr -d ' \n')
  expect_eq "gzip header of the manual page" "$header" "1f8b080000000000"
else
  fail "the manual page is not gzip-compressed"
fi
# The copyright file in Debian's machine-readable form: its header, the program's MIT
# licence whole, and the note that the encoder module links GPL 2+ code.
copyright=$root/usr/share/doc/tarvolk/copyright
if [ -f "$copyright" ]; then
  expect_eq "the copyright file's format" "$(head -n 1 "$copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  grep -qx "Upstream-Name: tarvolk" "$copyright" || fail "the copyright file has no Upstream-Name"
  grep -qx "Files: \*" "$copyright" || fail "the copyright file has no Files stanza"
  grep -qx "License: MIT" "$copyright" || fail "the copyright file names no MIT licence"
  # Every line of LICENSE after its title, as the stanza's text (an empty line as " .").
  sed -n '3,$p' "$source/LICENSE" | sed -e 's/^$/./' -e 's/^/ /' >"$scratch/licence.txt"
  sed -n '/^License: MIT$/,$p' "$copyright" | tail -n +2 | head -n "$(wc -l <"$scratch/licence.txt")" |
    cmp -s - "$scratch/licence.txt" || fail "the copyright file does not hold LICENSE's text"
  grep -q "GPL-2+" "$copyright" || fail "the copyright file names no GPL-2+ library"
  grep -q "tarvolk-encoders.so links GPL 2+ code" "$copyright" ||
    fail "the copyright file does not say that the encoder module links GPL code"
else
  fail "no usr/share/doc/tarvolk/copyright"
fi
cmp -s "$root/usr/share/tarvolk/animate.gp" "$source/scripts/animate.gp" ||
  fail "usr/share/tarvolk/animate.gp is not scripts/animate.gp"

# The description names every format the packed program writes (the choices its bash
# completion offers for --format; dat as plot-data files) and its preview server.
description=$(dpkg-deb -f "$deb" Description)
completion=$root/usr/share/bash-completion/completions/tarvolk
formats=$(sed -n '/^ *--format)$/{n;p}' "$completion" | sed -n "s/.*compgen -W '\([^']*\)'.*/\1/p")
[ -n "$formats" ] || fail "no --format choices in the packed bash completion"
for format in $formats; do
  word=$format
  [ "$format" = dat ] && word=plot-data
  grep -qiw -- "$word" <<<"$description" || fail "the description does not name $word"
done
grep -qw -- "--serve" "$completion" || fail "the packed bash completion offers no --serve"
grep -qi "preview server (--serve)" <<<"$description" ||
  fail "the description does not name the preview server (--serve)"

# The unpacked program runs: its version, and a small run of each kind of output.
expect_eq "--version" "$("$program" --version)" "tarvolk 1.0"
run=$scratch/run
mkdir -p "$run"
(cd "$run" && "$program" --pictures 3 --pins 8 >out.txt 2>err.txt) ||
  fail "the frame run failed: $(cat "$run/err.txt")"
expect_eq "the frame run's files" "$(cd "$run" && ls TEST*.DAT | tr '\n' ' ')" \
  "TEST01.DAT TEST02.DAT TEST03.DAT "
grep -qx "  file:  TEST03.DAT" "$run/out.txt" || fail "no file: line for TEST03.DAT"
(cd "$run" && "$program" --pictures 2 --pins 8 --format gif -o walk.gif >gif-out.txt 2>err.txt) ||
  fail "the GIF run failed: $(cat "$run/err.txt")"
expect_eq "the GIF's signature" "$(head -c 6 "$run/walk.gif" 2>/dev/null)" GIF89a
# The unpacked program finds the module beside its folder (usr/lib/tarvolk/encoders).
(cd "$run" && "$program" --pictures 2 --pins 8 -o walk.webp >webp-out.txt 2>err.txt) ||
  fail "the WebP run failed: $(cat "$run/err.txt")"
expect_eq "the WebP's signature" \
  "$(head -c 4 "$run/walk.webp" 2>/dev/null) $(tail -c +9 "$run/walk.webp" 2>/dev/null | head -c 4)" \
  "RIFF WEBP"

# lintian, where installed, finds no error and no warning (its informational tags, such as
# the hardening hints, are left).
if command -v lintian >/dev/null; then
  if ! lintian --no-cfg "$deb" >"$scratch/lintian.log" 2>&1; then
    fail "lintian: $(grep -E '^[EW]: ' "$scratch/lintian.log" | tr '\n' ' ')"
  elif grep -qE '^[EW]: ' "$scratch/lintian.log"; then
    fail "lintian: $(grep -E '^[EW]: ' "$scratch/lintian.log" | tr '\n' ' ')"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "the package $deb holds what it must"
