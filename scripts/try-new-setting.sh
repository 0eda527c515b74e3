#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/try-new-setting.sh [--check]: the README's walkthrough of adding a setting, tried from
# scratch. The README's own diff (its one ```diff block) is applied to a copy of this tree; with
# --check that is all (the diff still applies to the sources as they are). Without it the copy is
# then configured and built, scripts/generate-tables.sh makes the register list and the .ts entry
# (and fails once, since they changed), the new caption is given its English as a translator
# would, vt36ctl lists the new key, and the tests of the settings table, the window's layout and
# keyboard and the English window run there: nothing else is edited by hand.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mode="${1:-full}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vt36-new-setting-XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "try-new-setting.sh: $*" >&2; exit 1; }

# The copy: the tracked files as they are now, outside any build folder.
(cd "$top" && git ls-files -z --cached --others --exclude-standard | grep -zv '^build/' |
   xargs -0 cp --parents -t "$work" 2>/dev/null) || fail "copying the tree"
(cd "$work" && git init -q && git add -A && git -c user.name=t -c user.email=t@t commit -qm base) ||
  fail "git in the copy"

patch="$work/new-setting.diff"
awk '/^```diff$/ { on = 1; next } on && /^```$/ { exit } on { print }' "$top/README.md" >"$patch"
[ -s "$patch" ] || fail "README.md has no \`\`\`diff block"
(cd "$work" && git apply --check "$patch") || fail "the README's diff no longer applies to the sources"
if [ "$mode" = --check ]; then
  echo "the README's diff applies to the sources"
  exit 0
fi
(cd "$work" && git apply "$patch")
files="$(cd "$work" && git diff --name-only | tr '\n' ' ')"

echo "== build the copy ($files)"
build="$work/build"
cmake -S "$work" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVT36_BUILD_BENCH=OFF >"$work/cmake.log" 2>&1 ||
  { tail -20 "$work/cmake.log" >&2; fail "configure"; }
jobs="${VT36_JOBS:-8}"
cmake --build "$build" -j"$jobs" --target test_settings tst_ui_keyboard tst_ui_english tst_ui_layout vt36-sim \
  vt36ctl >"$work/build.log" 2>&1 || { grep -m20 -E 'error|Error' "$work/build.log" >&2; fail "build"; }

echo "== the generated tables"
rc=0
"$work/scripts/generate-tables.sh" "$build" >/dev/null 2>&1 || rc=$?
[ "$rc" = 1 ] || fail "generate-tables.sh did not report the changed list and .ts (status $rc)"
grep -q '^| `alarm_temp_hyst` | 0x00A1 |' "$work/docs/registers.md" || fail "the register list lacks the new row"
grep -q '<source>报警回差值</source>' "$work"/translations/vt36_en.ts || fail "the .ts file lacks the new caption"
"$work/scripts/generate-tables.sh" "$build" >/dev/null || fail "generate-tables.sh a second time"
# What a translator does in Qt Linguist: the new caption's English.
python3 - "$work/translations/vt36_en.ts" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path, encoding="utf-8").read()
text, n = re.subn(r'(<source>报警回差值</source>\s*<translation) type="unfinished"></translation>',
                  r'\1>Alarm hysteresis</translation>', text)
if n != 1:
    sys.exit("no unfinished entry for the new caption")
open(path, "w", encoding="utf-8").write(text)
PY
cmake --build "$build" -j"$jobs" --target tst_ui_english >/dev/null 2>&1 || fail "build after translating"

"$build/cli/vt36ctl" list | grep -q '^alarm_temp_hyst ' || fail "vt36ctl list lacks the new setting"

echo "== the tests in the copy"
(cd "$build" && QT_QPA_PLATFORM=offscreen VT36_PORT_DEFAULTS=0 ctest -j"$jobs" --output-on-failure \
   -R '^(device\.Setting|ui\.(keyboard|english|layout)$)' >"$work/ctest.log" 2>&1) ||
  { grep -E 'FAIL|Failed|\*\*\*' "$work/ctest.log" | head -20 >&2; fail "tests in the copy"; }
grep -E 'tests passed' "$work/ctest.log"
echo "a new setting from the README's diff: $files and its English in the .ts file, nothing else"
