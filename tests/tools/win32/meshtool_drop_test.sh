#!/usr/bin/env bash
# A file dropped onto meshtool.exe under Wine: the lone path is shown as `show FILE` shows it, a lone
# command or option keeps its meaning, and on failure the console that meshtool.exe alone holds
# (a terminal of its own, as Explorer gives it) waits for Enter, while a console shared with
# another process or an input that is no console does not.
#   meshtool_drop_test.sh MESHTOOL_EXE   (WINEPREFIX and the other Wine settings from the caller)
set -uo pipefail
exe=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
cd "$work" || exit 2
echo garbage >bad.obj
mkdir folder.obj
touch check

# Each run's messages and exit code, Windows line ends dropped.
run() { timeout 60 wine "$exe" "$@" </dev/null 2>&1 | tr -d '\r'; echo "exit ${PIPESTATUS[0]}"; }

# A lone argument | the command line it must behave as.
while IFS='|' read -r lone same; do
  [ "$(run "$lone")" = "$(run $same)" ] || fail "'$lone' alone: $(run "$lone") (not as '$same': $(run $same))"
done <<'CASES'
bad.obj|show bad.obj
check|check
--version|--version
folder.obj|folder.obj
missing.obj|missing.obj
CASES
out=$(run bad.obj)
grep -q "^meshtool: cannot read '.*bad.obj'" <<<"$out" || fail "bad.obj alone: $out"

# Enter typed after `delay` seconds into the input of the command that follows: prints its exit
# code and how long it ran, in whole seconds.
mkfifo keys
typed_after() {
  local delay=$1
  shift
  local started=$SECONDS
  (
    trap 'kill $pause; exit' TERM
    sleep "$delay" &
    pause=$!
    wait $pause
    printf '\r'
  ) >keys 2>/dev/null &
  local typist=$!
  "$@" <keys
  echo "exit $? after $((SECONDS - started))"
  kill "$typist" 2>/dev/null
  wait "$typist" 2>/dev/null
}
# meshtool.exe at a terminal of its own, as typed_after gives it; the terminal's cursor moves are
# taken out of what it printed.
at_terminal() {
  typed_after "$1" timeout 60 script -qec "$2" /dev/null >terminal.raw 2>&1
  sed 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[a-zA-Z]//g; s/\r//g' terminal.raw
}
prompt="Press Enter to close this window."
if ! command -v script >/dev/null; then
  echo "SKIP: no script(1) to give meshtool.exe a terminal of its own"
else
  out=$(at_terminal 6 "wine $exe bad.obj")
  grep -qxF "$prompt" <<<"$out" || fail "a dropped bad file at a console of its own gave no prompt: $out"
  grep -qE '^exit 1 after ([6-9]|[1-5][0-9])$' <<<"$out" || fail "it did not wait for Enter, or lost show's exit code: $out"
  for form in "wine $exe show bad.obj" "wine cmd /c $exe bad.obj"; do
    out=$(at_terminal 20 "$form")
    grep -qF "$prompt" <<<"$out" && fail "$form: waited for Enter: $out"
    grep -qE '^exit 1 after [0-9]$' <<<"$out" || fail "$form: $out"
  done
fi
out=$(typed_after 20 timeout 15 wine "$exe" bad.obj 2>&1)
grep -qF "$prompt" <<<"$out" && fail "a dropped bad file with a pipe for input waited for Enter: $out"
grep -qE '^exit 1 after [0-9]$' <<<"$out" || fail "a dropped bad file with a pipe for input: $out"

[ $failed -eq 0 ] && echo "meshtool.exe: a dropped file is shown, and its failure stays on screen until Enter"
exit $failed
