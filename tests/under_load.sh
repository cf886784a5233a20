#!/usr/bin/env bash
# Runs chosen tests of a built tree again and again while every CPU is kept
# busy, to tell a test that waits for a state from one that races the
# machine.
#
# Usage: tests/under_load.sh ROUNDS FILTER [BUILD_DIR]
#   ROUNDS     how many times the tests run
#   FILTER     the tests, as a ctest -R regular expression (ctest -N lists
#              their names), as in docs/development.md: the terminal tests
#              in tmux, the Windows console tests, WebPageTest
#   BUILD_DIR  the tree that ctest runs them in, build by default
#
# The load is stress-ng --cpu $(nproc), or one busy shell loop a CPU without
# it; it is stopped on every way out. ctest takes CTEST_PARALLEL_LEVEL from
# the environment as usual (one test at a time otherwise), and a Windows tree
# needs the WINEPREFIX it was built with. A round passes when no chosen test
# failed or timed out and at least one ran; skipped tests (those a platform
# does not have, or a missing tool) are named, as they were not tried. Each
# failing test is printed with its output, and the last line says how many
# rounds passed. The exit status is 0 only if all did. With
# UNDER_LOAD_LOGS=DIR, each round's whole ctest log (every test's output,
# the figures that the tests print among it) is kept there as round-N.log.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] || ! [[ $1 =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 ROUNDS FILTER [BUILD_DIR]" >&2
  exit 2
fi
rounds=$1
filter=$2
build_dir=${3:-build}
if [ ! -f "$build_dir/CTestTestfile.cmake" ]; then
  echo "$0: $build_dir is not a built tree with tests" >&2
  exit 2
fi
# The chosen tests must exist: an empty selection would pass every round.
chosen=$(ctest --test-dir "$build_dir" -N -R "$filter" |
  sed -n 's/^ *Total Tests: //p')
if [ "${chosen:-0}" -eq 0 ]; then
  echo "$0: no test of $build_dir matches '$filter' (see ctest -N)" >&2
  exit 2
fi

cpus=$(nproc)
load_pids=()
ctest_pid=
log=$(mktemp)
stop_load() {
  local pid
  if [ -n "$ctest_pid" ]; then
    kill -- "-$ctest_pid" 2>/dev/null || true
    wait "$ctest_pid" 2>/dev/null || true
  fi
  for pid in "${load_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${load_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  load_pids=()
  rm -f "$log"
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if command -v stress-ng >/dev/null; then
  stress-ng --cpu "$cpus" --quiet &
  load_pids+=($!)
  load="stress-ng --cpu $cpus"
else
  for ((cpu = 0; cpu < cpus; ++cpu)); do
    (while :; do :; done) &
    load_pids+=($!)
  done
  load="$cpus busy loops"
fi
echo "$chosen tests matching '$filter' in $build_dir, $rounds rounds," \
  "under $load ($cpus CPUs)"

passed=0
for ((round = 1; round <= rounds; ++round)); do
  status=0
  # In the background, so that a signal ends the round at once, and in a
  # process group of its own, so that the tests end with it.
  setsid ctest --test-dir "$build_dir" -R "$filter" --output-on-failure \
    >"$log" 2>&1 &
  ctest_pid=$!
  wait "$ctest_pid" || status=$?
  ctest_pid=
  if [ -n "${UNDER_LOAD_LOGS:-}" ]; then
    mkdir -p "$UNDER_LOAD_LOGS"
    cp "$build_dir/Testing/Temporary/LastTest.log" "$UNDER_LOAD_LOGS/round-$round.log" ||
      true
  fi
  # ctest's line for a test that did not pass: "3/7 Test #3: Name ...
  # ***Failed", "***Timeout", "***Skipped", "***Exception: ...", "Not Run".
  # With --output-on-failure its output follows, up to the next test's
  # "Start" line or the summary.
  failures=$(awk '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
      showing = !/ Passed +[0-9.]+ sec/ && !/\*\*\*Skipped/
      if (showing) print "--- " $0
      next
    }
    /^ *Start +[0-9]+: / || /^[0-9]+% tests passed/ { showing = 0 }
    showing { print }
  ' "$log")
  ran=$(grep -c ' Passed  *[0-9.]* sec' "$log" || true)
  skipped=$(sed -n 's/^ *[0-9]*\/[0-9]* Test  *#[0-9]*: \([^ ]*\) .*\*\*\*Skipped.*/\1/p' \
    "$log" | paste -sd ' ' -)
  if [ "$status" -eq 0 ] && [ -z "$failures" ] && [ "$ran" -gt 0 ]; then
    passed=$((passed + 1))
    echo "round $round: passed ($ran tests${skipped:+, skipped: $skipped})"
  else
    echo "round $round: FAILED"
    if [ -n "$failures" ]; then
      echo "$failures"
    elif [ "$ran" -eq 0 ]; then
      echo "no test ran${skipped:+; skipped: $skipped}"
    else
      cat "$log"  # ctest failed before any test's line
    fi
  fi
done

echo "$passed of $rounds rounds passed"
[ "$passed" -eq "$rounds" ]
