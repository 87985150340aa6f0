#!/usr/bin/env bash
# Runs the commands the documentation shows: every line of every ```sh block of README.md
# and doc/guide.md (a line ending in a backslash joined to the next; blank lines and
# comment lines left out), in the order they stand, in a scratch folder of each file's own,
# as a reader would type them in the checkout. A line fails the test when it ends with a
# status other than 0 (pipelines included), or when a file it names is not there after it,
# or is empty. The files a line names: `# -> NAME` in its comment, `-o NAME` (not `-` and
# not a pattern), `> NAME`, and gnuplot's `output='NAME'` and `set output 'NAME'`; a
# `# -> NAME` lies in the folder of the line's `-C DIR` or `cd DIR`. Each named file is
# removed before its line runs, so an earlier line's file cannot stand in for it.
#
# In the scratch folder `build/tarvolk` and `tarvolk` are the program under test,
# `scripts/` and `doc/` are the checkout's, and `/tmp/` is a folder of the scratch folder.
# Standard input is empty (the questions take their defaults), and each line has
# TIMEOUT_SECONDS. A line with `--serve` runs the server on a free port of 127.0.0.1, asks
# it for the page, the settings and a render with curl, and ends it with SIGTERM.
#
# The lines that cannot run here are skipped by the table below, each with its reason; a
# line that uses gnuplot, gifsicle, man or curl is skipped where that is not installed.
#
# Usage: doc-commands.sh PROGRAM SOURCE_DIR [TIMEOUT_SECONDS]
set -uo pipefail

program=$(readlink -f "$1")
source=$(cd "$2" && pwd)
timeout_seconds=${3:-120}
documents=(README.md doc/guide.md)

declare -A skipped=(
  ['bash scripts/install-deps.sh && cmake --preset release && cmake --build --preset release && build/tarvolk']='installs Debian packages and builds the tree this test belongs to (.ci/run runs the install)'
  ['cmake --workflow --preset test && cmake --workflow --preset test-sanitize']='the workflows that run this test (.ci/run runs them)'
  ['cmake --preset fuzz && cmake --build --preset fuzz']='the clang fuzz tree (the test reliability.fuzz_build builds it)'
  ['mkdir -p fuzz-corpus fuzz-findings']='the folders of the four-hour fuzz run below'
  ['build-fuzz/tests/fuzz/run_fuzzer -jobs=4 -workers=4 -max_total_time=14400 -timeout=10 -artifact_prefix=fuzz-findings/ fuzz-corpus tests/fuzz/corpus']='fuzzes for four hours (reliability.fuzz_run fuzzes the same target for 10 s)'
  ['build-fuzz/tests/fuzz/run_fuzzer -merge=1 tests/fuzz/corpus fuzz-corpus']='merges what the four-hour run found into the checkout'
)
optional_tools=(gnuplot gifsicle man curl)

failures=0
ran=0
skips=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Prints "LINE<TAB>COMMAND" for each command of the ```sh blocks of a Markdown file.
commands_of() {
  awk '
    /^```sh[[:space:]]*$/ { inside = 1; text = ""; next }
    inside && /^```[[:space:]]*$/ { inside = 0; next }
    !inside { next }
    {
      line = $0
      if (text == "") start = NR
      if (line ~ /\\$/) { sub(/\\$/, "", line); text = text line; next }
      text = text line
      sub(/^[[:space:]]+/, "", text)
      gsub(/[[:space:]]+/, " ", text)
      sub(/ $/, "", text)
      if (text != "" && text !~ /^#/) printf "%d\t%s\n", start, text
      text = ""
    }' "$1"
}

# The command without its comment: from the first '#' that follows a blank and stands
# before a blank or the end ('#d0d0d0' in quotes is not one).
code_of() { sed -E 's/(^|[[:space:]])#([[:space:]].*)?$//' <<<"$1"; }
comment_of() { grep -oE '(^|[[:space:]])#([[:space:]].*)?$' <<<"$1" || true; }
unquote() { sed -E "s/^'(.*)'\$/\\1/; s/^\"(.*)\"\$/\\1/" <<<"$1"; }

# Prints the files COMMAND names, one a line, as paths from the scratch folder.
named_files() {
  local command=$1 code comment folder="" name
  code=$(code_of "$command")
  comment=$(comment_of "$command")
  if [[ $code =~ (^|[[:space:]])(-C|--directory)[[:space:]=]+([^[:space:]]+) ]]; then
    folder=${BASH_REMATCH[3]}/
  elif [[ $code =~ (^|[[:space:]])cd[[:space:]]+([^[:space:]\&\;]+) ]]; then
    folder=${BASH_REMATCH[2]}/
  fi
  if [[ $comment =~ \#[[:space:]]*-\>[[:space:]]*([^[:space:]]+) ]]; then
    name=${BASH_REMATCH[1]}
    [[ $name == /* ]] && echo "$name" || echo "$folder$name"
  fi
  grep -oE "(^|[[:space:]])(-o|--output)[[:space:]=]+('[^']*'|\"[^\"]*\"|[^[:space:]|;&<>]+)" <<<"$code" |
    sed -E 's/^[[:space:]]*(-o|--output)[[:space:]=]+//' | while read -r name; do
      name=$(unquote "$name")
      [[ $name == - || $name == *%* ]] && continue
      [[ $name == /* ]] && echo "$name" || echo "$folder$name"
    done
  grep -oE "(^|[^0-9&>])>>?[[:space:]]*[^[:space:]&|;>]+" <<<"$code" |
    sed -E 's/^[^>]?>>?[[:space:]]*//' | grep -vxE '/dev/null|&[0-9]' || true
  grep -oE "output( |=)'[^']+'" <<<"$code" | sed -E "s/^output( |=)'(.*)'\$/\\2/" || true
}

# Runs one --serve line on a free port and asks the server for three answers.
run_serve() {
  local where=$1 command=$2 out=$3 pid url route status
  command=$(sed -E 's/--serve[[:space:]=]+[^[:space:]]+/--serve 127.0.0.1:0/' <<<"$command")
  # exec: the shell becomes the server, so that its pid is the server's.
  bash -c "exec $command" >"$out.stdout" 2>"$out.stderr" </dev/null &
  pid=$!
  for _ in $(seq 100); do
    url=$(grep -oE 'http://[^ ]+/' "$out.stdout" 2>/dev/null | head -n 1)
    [ -n "$url" ] && break
    sleep 0.1
  done
  if [ -z "$url" ]; then
    kill -TERM "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    fail "$where: the server announced no address: $(cat "$out.stderr")"
    return
  fi
  for route in "" api/parameters "api/render?format=svg&pictures=2&pins=16"; do
    status=$(curl -s -o "$out.answer" -w '%{http_code}' --max-time "$timeout_seconds" "$url$route")
    if [ "$status" != 200 ] || [ ! -s "$out.answer" ]; then
      fail "$where: GET /$route answered $status"
    fi
  done
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" = 0 ] || fail "$where: the server ended with status $status after SIGTERM"
}

for document in "${documents[@]}"; do
  if [ ! -f "$source/$document" ]; then
    fail "$document: not found"
    continue
  fi
  work=$(mktemp -d)
  mkdir -p "$work/build" "$work/bin" "$work/tmp"
  ln -s "$program" "$work/build/tarvolk"
  ln -s "$program" "$work/bin/tarvolk"
  ln -s "$source/scripts" "$work/scripts"
  ln -s "$source/doc" "$work/doc"
  cd "$work" || exit 1
  count=0
  while IFS=$'\t' read -r line command; do
    count=$((count + 1))
    where="$document:$line"
    if [ -n "${skipped[$command]+set}" ]; then
      echo "skipped $where: $command"
      echo "  (${skipped[$command]})"
      skips=$((skips + 1))
      continue
    fi
    missing=""
    for tool in "${optional_tools[@]}"; do
      if [[ $(code_of "$command") =~ (^|[\|\&\;\(][[:space:]]*)$tool([[:space:]]|$) ]] &&
        ! command -v "$tool" >/dev/null; then
        missing=$tool
      fi
    done
    if [ -n "$missing" ]; then
      echo "skipped $where: $command"
      echo "  ($missing is not installed)"
      skips=$((skips + 1))
      continue
    fi
    mapped=${command//\/tmp\//$work/tmp/}
    mapfile -t files < <(named_files "$mapped" | sort -u)
    for file in "${files[@]}"; do
      rm -f -- "$file"
    done
    echo "run $where: $command"
    [ "${#files[@]}" = 0 ] || echo "  (checks ${files[*]#"$work/"})"
    ran=$((ran + 1))
    out=$work/.out-$count
    if [[ $mapped == *--serve* ]]; then
      PATH=$work/bin:$PATH run_serve "$where" "$mapped" "$out"
      continue
    fi
    PATH=$work/bin:$PATH MANPAGER=cat PAGER=cat \
      timeout "$timeout_seconds" bash -o pipefail -c "$mapped" </dev/null >"$out.stdout" 2>"$out.stderr"
    status=$?
    if [ "$status" != 0 ]; then
      fail "$where: status $status: $command"
      tail -n 5 "$out.stderr" | sed 's/^/  stderr: /'
      continue
    fi
    for file in "${files[@]}"; do
      if [ ! -s "$file" ]; then
        fail "$where: names ${file#"$work/"}, which it did not write (or wrote empty): $command"
      fi
    done
  done < <(commands_of "$source/$document")
  [ "$count" -gt 0 ] || fail "$document: no command in a \`\`\`sh block"
  cd "$source" || exit 1
  rm -rf -- "$work"
done

echo "$ran commands run, $skips skipped, $failures failures"
[ "$failures" = 0 ]
