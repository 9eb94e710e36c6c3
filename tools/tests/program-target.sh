#!/usr/bin/env bash
# tools/run builds the nocterra_program target: it must build the whole program folder (bin/:
# every file any module puts there, among them each module the program loads and the sample of
# a first start), and nothing of the tests (no object of a test source, no GoogleTest).
#   program-target.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
if [ ! -f "$build/build.ninja" ]; then
  echo "program-target: $build is not a Ninja build: skipped"
  exit 77
fi
# Build-graph paths, relative to the build folder.
relative() { sed "s|^$build/||"; }
# Every node the target's build reaches (inputs and intermediate outputs alike).
nodes=$(ninja -C "$build" -t graph nocterra_program | grep -o 'label="[^"]*"' | sed 's/^label="//; s/"$//' |
  relative | sort -u)
program_folder=$(grep '^bin/' <<<"$nodes" || true)
everything=$(ninja -C "$build" -t targets all | sed 's/: .*//' | relative | grep '^bin/' | sort -u || true)

# What the program loads at run time: the plug-ins of the host's table, the libraries the
# program and its plug-ins open beside themselves, and the first start's sample burst.
loaded=(
  bin/NocterraNR
  bin/Plugins/PluginNocterraNR/PluginNocterraNR.so
  bin/Plugins/Retaska/Retaska.so
  bin/Plugins/Retaska/Nubivex.so
  bin/libumbrafix.so
  bin/upvane.so
  bin/LumAutoTest.so
  bin/AppConfig.xml
  bin/Sample/Night_01.jpg
)
status=0
for file in "${loaded[@]}"; do
  grep -qxF "$file" <<<"$program_folder" || { echo "program-target: $file is not built by the target"; status=1; }
done
if missing=$(comm -23 <(echo "$everything") <(echo "$program_folder") | grep .); then
  echo "program-target: the build puts these in the program folder but the target does not build them:"
  head -n 20 <<<"$missing"
  status=1
fi
# Objects are named after their source, or after the unity batch holding it.
grep -q '/NocterraNR\.dir/.*\.o$' <<<"$nodes" || { echo "program-target: the program's objects are missing"; status=1; }
if tests=$(grep -E '(_test\.cpp\.o|gtest|gmock|/tests/[^/]*\.o|_tests\.dir/.*\.o|nocterra_testing[a-z_]*\.dir/.*)$' <<<"$nodes"); then
  echo "program-target: test code is built for the program:"
  head -n 20 <<<"$tests"
  status=1
fi
[ "$status" = 0 ] || exit 1
echo "program-target: $(wc -l <<<"$program_folder") files of the program folder, none of them test code"
