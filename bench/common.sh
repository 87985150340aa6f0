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
