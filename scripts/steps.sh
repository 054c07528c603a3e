# Steps of a long script (sourced by test.sh): each step keeps its output in a log of its own, says
# how long it took, and when it fails says which step failed and prints the lines of its log that
# show why, so that a reader of a CI log needs neither the whole log nor a second run.
#
#   step "Name" LOG [--live] COMMAND...   runs COMMAND; --live also shows its output as it comes.
#                                         Returns COMMAND's status.
#   skip_step "Name" "why"                records a step that could not run.
#   steps_summary                         prints one line per step; returns 1 when any failed or was skipped.
#   show_why LOG                          prints the lines of LOG that explain a failure.

step_lines=()
steps_failed=0

duration() {
  printf '%dm %02ds' $(($1 / 60)) $(($1 % 60))
}

show_why() {
  local log=$1 shown
  # Sanitizer reports are printed whole (up to their SUMMARY line, at most 80 lines each, the first
  # three); a ninja failure with its compiler errors; GoogleTest's failed assertions with the lines
  # that follow them and the names of the failed tests; a fuzzer's crash and where it kept the input.
  shown=$(awk '
    function out(line) { if (printed < 250) print line; printed++ }
    mode == "sanitizer" {
      out($0); n++
      if ($0 ~ /^SUMMARY: / || n >= 80) mode = ""
      next
    }
    mode == "ninja" {
      if ($0 ~ /^\[[0-9]+\/[0-9]+\] / || $0 ~ /^ninja: /) { mode = ""; out($0); next }
      if (n < 60) out($0); n++
      next
    }
    mode == "assertion" {
      if ($0 ~ /^\[ / || n >= 12) mode = ""; else { out($0); n++; next }
    }
    /WARNING: ThreadSanitizer|==[0-9]+==ERROR: |ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)/ {
      reports++
      if (reports <= 3) { mode = "sanitizer"; n = 1; out($0) }
      next
    }
    /^FAILED: / { mode = "ninja"; n = 1; out($0); next }
    /: Failure$/ { mode = "assertion"; n = 1; out($0); next }
    /runtime error: |\[  FAILED  \]|^Test unit written to|^artifact_prefix|deadly signal|: error: |[0-9]+% tests passed|^The following tests FAILED|Failed +$|\*\*\*(Failed|Timeout|Exception)/ {
      out($0); next
    }
    /^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|Subprocess aborted|SEGFAULT|Not Run)\)/ { out($0); next }
    END { if (reports > 3) print "... and " reports - 3 " more sanitizer reports" }
  ' "$log")
  if [ -n "$shown" ]; then
    printf '%s\n' "$shown"
  else
    # Nothing recognisable: the end of the log is the likeliest place for the reason.
    tail -n 40 "$log"
  fi
}

step() {
  local name=$1 log=$2
  shift 2
  local live=0 status started=$SECONDS
  if [ "${1:-}" = "--live" ]; then
    live=1
    shift
  fi
  mkdir -p "$(dirname "$log")"
  echo "[test.sh] ${name}"
  if [ $live -eq 1 ]; then
    "$@" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
  else
    "$@" >"$log" 2>&1
    status=$?
  fi
  local took
  took=$(duration $((SECONDS - started)))
  if [ "$status" -eq 0 ]; then
    step_lines+=("passed   $took  $name")
    echo "[test.sh] ${name}: passed in $took"
  else
    step_lines+=("FAILED   $took  $name (exit status $status; log: $log)")
    steps_failed=1
    echo "[test.sh] FAILED: ${name} (exit status $status, after $took). What shows why (the whole log is $log):" >&2
    show_why "$log" >&2
  fi
  return "$status"
}

skip_step() {
  step_lines+=("skipped           $1 ($2)")
  steps_failed=1
  echo "[test.sh] Skipped: $1 ($2)" >&2
}

steps_summary() {
  echo "[test.sh] Steps:"
  local line
  for line in "${step_lines[@]}"; do echo "  $line"; done
  return "$steps_failed"
}
