#!/usr/bin/env bash
# The sign-in dialog in a real window on a virtual X screen: the page goes to the "xdg-open" on
# PATH, here one that records its arguments, waits so that the page host can be seen, then
# fetches the page with curl, which follows the service's answer back to the library's
# receiver. The dialog shows, the sign-in completes and the account is stored; screenshots of
# the page host and of the end are left in the output folder.
#   signin-smoke-xvfb.sh <sharing_signin_sample> <Nubivex folder> <Retaska UI folder> <output folder>
sample=$1
library=$2
ui=$3
out=$4
smoke_tools=(curl)
source "$(dirname "$0")/../../platform/present/tests/smoke-common.sh"

mkdir -p "$work/bin"
cat >"$work/bin/xdg-open" <<OPENER
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$work/opened"
sleep 2
exec curl --silent --location --noproxy '*' --max-time 20 --output /dev/null "\$1"
OPENER
chmod 755 "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

"$sample" 3 "$library" "$ui" >"$work/sample.log" 2>&1 &
sample_pid=$!
pids+=($sample_pid)
await_window "^Sign in\$" 150 || fail "the sign-in window did not appear: $(tail -n 20 "$work/sample.log")"
geometry "$wid"
[ "$WIDTH" -eq 600 ] && [ "$HEIGHT" -eq 620 ] || fail "the sign-in window is ${WIDTH}x$HEIGHT, not 600x620"
wait_for 50 test -s "$work/opened" || fail "no page went to the browser"
screenshot signin_page_host
lines=$(wc -l <"$work/opened")
[ "$lines" -eq 2 ] && [ "$(head -n1 "$work/opened")" = 1 ] || fail "xdg-open got other than one argument: $(cat "$work/opened")"
grep -q '^http://127\.0\.0\.1:[0-9]*/oauth/authorize?' "$work/opened" || fail "not the service's sign-in page: $(cat "$work/opened")"

ended() { ! kill -0 "$sample_pid" 2>/dev/null; }
wait_for 300 ended || fail "the sign-in did not end: $(tail -n 20 "$work/sample.log")"
status=0
wait "$sample_pid" || status=$?
cat "$work/sample.log"
[ "$status" -eq 0 ] || fail "the sample ended with $status"
grep -qx 'signin: 1' "$work/sample.log" || fail "the dialog did not answer 1"
grep -qx 'stored: 1' "$work/sample.log" || fail "the account was not stored"
echo "smoke: signed in through the browser, account stored"
