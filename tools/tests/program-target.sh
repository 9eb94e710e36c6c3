#!/usr/bin/env bash
# tools/run builds the nocterra_program target: everything it pulls in must be the program's
# own (no object of a test source, no GoogleTest), and the program itself must be among it.
#   program-target.sh <build folder>
set -euo pipefail
build=$1
if [ ! -f "$build/build.ninja" ]; then
  echo "program-target: $build is not a Ninja build: skipped"
  exit 77
fi
inputs=$(ninja -C "$build" -t inputs nocterra_program)
grep -q 'NocterraNR$' <<<"$inputs" || { echo "program-target: NocterraNR is not built by the target"; exit 1; }
grep -q 'main\.cpp\.o$' <<<"$inputs" || { echo "program-target: the program's objects are missing"; exit 1; }
if tests=$(grep -E '(_test\.cpp\.o|gtest|gmock|/tests/[^/]*\.o)$' <<<"$inputs"); then
  echo "program-target: test code is built for the program:"
  head -n 20 <<<"$tests"
  exit 1
fi
echo "program-target: $(wc -l <<<"$inputs") inputs, none of them test code"
