#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# fuzzes the message decoders for a bounded time and runs the whole test suite headless.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)
./scripts/install-deps

jobs=$(nproc)
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$root/tests/support/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Tests never talk to a real desktop: no display, no session bus, no sound server unless they start one.
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
export SDL_AUDIODRIVER=dummy

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTH_SANITIZE=ON >/dev/null
cmake --build build-test -j "$jobs"

# Decoder fuzzing (needs clang with libFuzzer).
if command -v clang++ >/dev/null 2>&1; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DZENTH_FUZZ_ONLY=ON >/dev/null
  cmake --build build-fuzz -j "$jobs"
  corpus=build-fuzz/corpus
  rm -rf "$corpus" && mkdir -p "$corpus"
  ./build-fuzz/bin/decoder_fuzz_seeds "$corpus"
  echo "[test.sh] fuzzing the decoders for ${FUZZ_SECONDS:-30} s"
  ./build-fuzz/bin/decoder_fuzz -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 \
      -artifact_prefix=build-fuzz/ "$corpus" 2> build-fuzz/fuzz.log || { tail -n 60 build-fuzz/fuzz.log; exit 1; }
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' build-fuzz/fuzz.log || true

  # Image policy and decoding, seeded with small images of every format ImageMagick writes here
  # (the first two bytes of a seed are the target's switches and largest side).
  images=build-fuzz/image_corpus
  rm -rf "$images" && mkdir -p "$images"
  for f in png jpg gif bmp tga webp; do
    convert -size 24x16 gradient:red-blue "$images/seed.$f" 2>/dev/null || true
  done
  convert -size 12x8 -delay 3 xc:red xc:lime xc:blue "$images/anim.gif" 2>/dev/null || true
  for f in "$images"/*; do
    { printf '\x02\x10'; cat "$f"; } > "$f.seed" && rm -f "$f"
  done
  echo "[test.sh] fuzzing the image decoders for ${FUZZ_SECONDS:-30} s"
  ./build-fuzz/bin/image_fuzz -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 -max_len=65536 -close_fd_mask=2 \
      -artifact_prefix=build-fuzz/image- "$images" 2> build-fuzz/image_fuzz.log || { tail -n 60 build-fuzz/image_fuzz.log; exit 1; }
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' build-fuzz/image_fuzz.log || true

  # Soundboard WAV decoding, seeded with small sox-made files of each layout; an allocation above
  # 16 MB (the 10-second cap is about 1 MB) counts as a failure.
  wavs=build-fuzz/wav_corpus
  rm -rf "$wavs" && mkdir -p "$wavs"
  for format in "-r 48000 -b 16 -c 1" "-r 44100 -b 16 -c 2" "-r 8000 -b 8 -c 1" "-r 22050 -b 8 -c 2"; do
    # shellcheck disable=SC2086
    sox -n $format "$wavs/seed_${format// /_}.wav" synth 0.01 sine 440 2>/dev/null || true
  done
  echo "[test.sh] fuzzing the WAV decoder for ${FUZZ_SECONDS:-30} s"
  ./build-fuzz/bin/wav_fuzz -max_total_time="${FUZZ_SECONDS:-30}" -print_final_stats=1 -max_len=4096 -malloc_limit_mb=16 \
      -artifact_prefix=build-fuzz/wav- "$wavs" 2> build-fuzz/wav_fuzz.log || { tail -n 60 build-fuzz/wav_fuzz.log; exit 1; }
  grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' build-fuzz/wav_fuzz.log || true
fi

# Robustness run: mutated and hostile server messages fed to a headless logged-in client, with
# frames drawn; fails on any sanitizer report, assertion or exception.
echo "[test.sh] feeding hostile server messages to a headless client for ${ROBUSTNESS_SECONDS:-30} s"
./build-test/bin/client_robustness "${ROBUSTNESS_SECONDS:-30}"

# The voice session's and the media threads under ThreadSanitizer: a small separate build of those tests only.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZENTH_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs"
SDL_AUDIODRIVER=dummy ./build-tsan/bin/tests_voice_tsan >build-tsan/voice_tsan.log 2>&1 || { cat build-tsan/voice_tsan.log; exit 1; }
grep -E "PASSED|FAILED" build-tsan/voice_tsan.log
# The media cache's pool and the player's decode thread beside SDL's audio callback (seeks while
# playing), from the same build.
SDL_AUDIODRIVER=dummy ./build-tsan/bin/tests_media_tsan \
    --gtest_filter='MediaPlayer.SeekingWhilePlaying:MediaPlayer.QueueAndRingStayBounded:MediaPlayer.VideoWithoutAudioPausesSeeksAndEnds:MediaCacheWork.*:MediaCacheDownloads.*:MediaCacheDisk.*' \
    >build-tsan/media_tsan.log 2>&1 || { cat build-tsan/media_tsan.log; exit 1; }
grep -E "PASSED|FAILED" build-tsan/media_tsan.log
# The screen-share streamers' threads (stream thread, retransmission answers, desktop-audio worker).
SDL_AUDIODRIVER=dummy ./build-tsan/bin/tests_stream_tsan >build-tsan/stream_tsan.log 2>&1 || { cat build-tsan/stream_tsan.log; exit 1; }
grep -E "PASSED|FAILED" build-tsan/stream_tsan.log

# The whole suite last, so its summary closes the output.
# A failed test runs once more before it counts: the audio, network and window tests keep real time
# on a machine that may be shared; a fault that shows twice in a row still fails the run.
ctest --test-dir build-test --output-on-failure -j "$jobs" --repeat until-pass:2
