#!/usr/bin/env bash
# Builds each layering probe and checks its outcome:
#   check-include-flow.sh BUILD_DIR TARGET:builds ... TARGET:fails:HEADER ...
# A probe that must fail has to fail because its header is not found, not for another reason.
set -u
build=$1
shift
status=0
for probe in "$@"; do
  IFS=: read -r target expect header <<<"$probe"
  log=$(cmake --build "$build" --target "$target" 2>&1)
  built=$?
  if [ "$expect" = builds ]; then
    if [ $built -ne 0 ]; then
      echo "FAIL: $target does not build:"
      echo "$log" | tail -20
      status=1
    else
      echo "ok: $target builds"
    fi
  else
    if [ $built -eq 0 ]; then
      echo "FAIL: $target builds, though it includes $header from a layer it may not reach"
      status=1
    elif ! grep -q "$header: No such file or directory" <<<"$log"; then
      echo "FAIL: $target fails, but not for want of $header:"
      echo "$log" | tail -20
      status=1
    else
      echo "ok: $target cannot include $header"
    fi
  fi
done
exit $status
