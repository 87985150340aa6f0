# Shared by the bench scripts (sourced, not run): the checks that what a script measures
# is there before anything is timed. Each script sets `script` to its own name first.

# Every argument must be an executable file of the build tree.
requireExecutables() {
  local exe
  for exe in "$@"; do
    if [ ! -x "$exe" ]; then
      echo "$script: $exe is missing; build the tree with the benchmarks first" >&2
      exit 1
    fi
  done
}

# Every argument must be a command on the path.
requireTools() {
  local tool
  for tool in "$@"; do
    if ! command -v "$tool" > /dev/null; then
      echo "$script: $tool is missing (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
}

# Starts `BUILD/tarvolk --serve` on a free loopback port with its output in the folder WORK,
# and sets `pid` to its process and `base` to its address ("http://127.0.0.1:PORT/"). The
# caller kills it (trap on EXIT).
startServer() {
  "$1/tarvolk" --serve 127.0.0.1:0 > "$2/address" 2> "$2/err" &
  pid=$!
  for _ in $(seq 1 100); do
    grep -q 'http://' "$2/address" 2>/dev/null && break
    sleep 0.05
  done
  base="$(grep -o 'http://[^ ]*/' "$2/address")"
  if [ -z "$base" ]; then
    echo "$script: the server did not start" >&2
    cat "$2/err" >&2
    exit 1
  fi
}
