#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# fuzzes the message decoders for a bounded time, runs the robustness and ThreadSanitizer programs and
# the whole test suite headless.
#
# Every step keeps its output in build-logs/ and prints how long it took; a failed step says so and
# prints the lines that show why. A failed check does not stop the checks after it (the suite's
# summary still comes), only the steps that need what failed to build; the script ends with a line
# per step and exits 1 when any failed.
set -uo pipefail
cd "$(dirname "$0")"
root=$(pwd)
# shellcheck source=scripts/steps.sh
source "$root/scripts/steps.sh"
logs=$root/build-logs
rm -rf "$logs"
mkdir -p "$logs"

step "Installing the Debian packages that are missing" "$logs/install.log" --live ./scripts/install-deps || {
  steps_summary
  exit 1
}

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# One report is suppressed: PulseAudio locking a mutex of its own that another of its threads made
# (see the file); every other access, ours or a library's on our buffers, is still checked.
export TSAN_OPTIONS="suppressions=$root/tests/support/tsan.supp:print_suppressions=0"
# Tests never talk to a real desktop: no display, no session bus, no sound server unless they start one.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export SDL_AUDIODRIVER=dummy

# ---- the sanitizer build of the client, the programs and the tests ----
# Every build here treats a compiler warning as an error, so the code and the tests stay free of them.
built=0
if step "Configuring the sanitizer build (build-test)" "$logs/configure.log" \
     cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTH_SANITIZE=ON -DZENTH_WERROR=ON &&
   step "Building with AddressSanitizer and UndefinedBehaviorSanitizer" "$logs/build.log" --live \
     cmake --build build-test -j "$jobs"; then
  built=1
fi

# ---- decoder fuzzing (needs clang with libFuzzer) ----
# Runs one fuzz target for FUZZ_SECONDS over a corpus; libFuzzer's totals are printed after it.
fuzz_step() {
  local name=$1 target=$2 corpus=$3
  shift 3
  step "$name" "$logs/$target.log" \
    ./build-fuzz/bin/"$target" -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 "$@" "$corpus"
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$logs/$target.log" || true
}
if command -v clang++ >/dev/null 2>&1; then
  if step "Configuring the fuzz build (clang, build-fuzz)" "$logs/fuzz-configure.log" \
       env CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZENTH_FUZZ_ONLY=ON -DZENTH_WERROR=ON &&
     step "Building the fuzz targets" "$logs/fuzz-build.log" cmake --build build-fuzz -j "$jobs"; then
    corpus=build-fuzz/corpus
    rm -rf "$corpus" && mkdir -p "$corpus"
    ./build-fuzz/bin/decoder_fuzz_seeds "$corpus" >"$logs/fuzz-seeds.log" 2>&1
    fuzz_step "Fuzzing the message decoders for ${FUZZ_SECONDS:-30} s" decoder_fuzz "$corpus" \
      -artifact_prefix=build-fuzz/

    # Image policy and decoding, seeded with small images of every format ImageMagick writes here
    # (the first two bytes of a seed are the target's switches and largest side).
    images=build-fuzz/image_corpus
    rm -rf "$images" && mkdir -p "$images"
    for f in png jpg gif bmp tga webp; do
      convert -size 24x16 gradient:red-blue "$images/seed.$f" 2>/dev/null || true
    done
    convert -size 12x8 -delay 3 xc:red xc:lime xc:blue "$images/anim.gif" 2>/dev/null || true
    for f in "$images"/*; do
      { printf '\x02\x10'; cat "$f"; } >"$f.seed" && rm -f "$f"
    done
    fuzz_step "Fuzzing the image decoders for ${FUZZ_SECONDS:-30} s" image_fuzz "$images" \
      -max_len=65536 -close_fd_mask=2 -artifact_prefix=build-fuzz/image-

    # Soundboard WAV decoding, seeded with small sox-made files of each layout; an allocation above
    # 16 MB (the 10-second cap is about 1 MB) counts as a failure.
    wavs=build-fuzz/wav_corpus
    rm -rf "$wavs" && mkdir -p "$wavs"
    for format in "-r 48000 -b 16 -c 1" "-r 44100 -b 16 -c 2" "-r 8000 -b 8 -c 1" "-r 22050 -b 8 -c 2"; do
      # shellcheck disable=SC2086
      sox -n $format "$wavs/seed_${format// /_}.wav" synth 0.01 sine 440 2>/dev/null || true
    done
    fuzz_step "Fuzzing the WAV decoder for ${FUZZ_SECONDS:-30} s" wav_fuzz "$wavs" \
      -max_len=4096 -malloc_limit_mb=16 -artifact_prefix=build-fuzz/wav-
  fi
else
  skip_step "Fuzzing" "clang++ is not installed"
fi

# ---- robustness: mutated and hostile server messages fed to a headless logged-in client, with
# frames drawn; fails on any sanitizer report, assertion or exception ----
if [ $built -eq 1 ]; then
  step "Feeding hostile server messages to a headless client for ${ROBUSTNESS_SECONDS:-30} s" \
    "$logs/robustness.log" ./build-test/bin/client_robustness "${ROBUSTNESS_SECONDS:-30}" &&
    tail -n 3 "$logs/robustness.log"
else
  skip_step "Robustness run" "the sanitizer build failed"
fi

# ---- the voice session's, the media and the streamers' threads under ThreadSanitizer: a small
# separate build of those sources and tests only ----
# Runs one ThreadSanitizer test program; GoogleTest's totals are printed after it.
tsan_step() {
  local name=$1 program=$2
  shift 2
  step "$name" "$logs/$program.log" ./build-tsan/bin/"$program" "$@"
  grep -E "^\[  (PASSED|FAILED)  \]" "$logs/$program.log" || true
}
# Each race of tsan_canary must be reported: "counter" (a plain integer of ours shared by two threads)
# and "buffer" (a block that PulseAudio's pa_simple_read fills while another thread of ours reads it,
# whose report must show that read).
expect_canary_report() {
  local race status failed=0 log
  for race in counter buffer; do
    log=$logs/tsan_canary_$race.log
    status=0
    ./build-tsan/bin/tsan_canary "$race" >"$log" 2>&1 || status=$?
    if [ "$status" -eq 66 ] && grep -q "tsan_canary.cpp" "$log" &&
       { [ "$race" != buffer ] || grep -q "pa_simple_read" "$log"; }; then
      # Only its summary here: the failure lines of this step are those of a race not reported.
      grep "^SUMMARY: ThreadSanitizer" "$log"
      echo "[test.sh] the race \"$race\" was reported, as it must be (report in $log)"
    else
      cat "$log"
      echo "[test.sh] tsan_canary $race ended with status $status and no report of its race: the suppressions in tests/support/tsan.supp hide races of our own code"
      failed=1
    fi
  done
  return "$failed"
}
if step "Configuring the ThreadSanitizer build (build-tsan)" "$logs/tsan-configure.log" \
     cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTH_TSAN=ON -DZENTH_WERROR=ON &&
   step "Building the ThreadSanitizer tests" "$logs/tsan-build.log" cmake --build build-tsan -j "$jobs"; then
  # The suppressions must leave races of our own code visible: races of ours beside a running
  # PulseAudio capture, one of them in a buffer that PulseAudio itself writes, have to be reported.
  step "ThreadSanitizer still reports a race of our own code beside PulseAudio" "$logs/tsan_canary.log" \
    expect_canary_report
  tsan_step "ThreadSanitizer: the voice session's threads" tests_voice_tsan
  # The media cache's pool and the player's decode thread beside SDL's audio callback (seeks while
  # playing).
  tsan_step "ThreadSanitizer: the media cache and player" tests_media_tsan \
    --gtest_filter='MediaPlayer.SeekingWhilePlaying:MediaPlayer.QueueAndRingStayBounded:MediaPlayer.VideoWithoutAudioPausesSeeksAndEnds:MediaCacheWork.*:MediaCacheDownloads.*:MediaCacheDisk.*'
  # The screen-share streamers' threads (stream thread, retransmission answers, desktop-audio worker).
  tsan_step "ThreadSanitizer: the screen-share streamers" tests_stream_tsan
fi

# ---- the whole suite last, so that its summary closes the output ----
# A failed test runs once more before it counts: the audio, network and window tests keep real time
# on a machine that may be shared; a fault that shows twice in a row still fails the run.
# The window tests count as two processors each (two clients and an X server) but spend most of their
# time waiting for frames and the server: with one slot per core a 2-core machine ran them one at a
# time. At least four slots let two of them run side by side there; from 4 cores on it is one per core.
ctest_jobs=$((jobs < 4 ? 4 : jobs))
if [ $built -eq 1 ]; then
  step "Running the test suite" "$logs/ctest.log" --live \
    ctest --test-dir build-test --output-on-failure -j "$ctest_jobs" --repeat until-pass:2
else
  skip_step "Test suite" "the sanitizer build failed"
fi

steps_summary
