# ThreadSanitizer build of the voice session alone: its sources, the shared library and the voice
# tests that run its threads. Kept apart from the client library so that it builds in a minute:
#   cmake -S . -B build-tsan -G Ninja -DZENTH_TSAN=ON && cmake --build build-tsan
#   ./build-tsan/bin/tests_voice_tsan
find_package(GTest REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)

set(VYN_VOICE_TSAN_SOURCES
  client/state/clock.cpp
  client/voice/audio_device.cpp client/voice/media_packet.cpp client/voice/pitch_shifter.cpp
  client/voice/reverb.cpp client/voice/voice_capture.cpp client/voice/voice_client.cpp
  client/voice/voice_denoiser.cpp client/voice/voice_effects.cpp client/voice/voice_jitter_buffer.cpp
  client/voice/voice_receive.cpp)
add_library(vyn_voice_tsan STATIC ${VYN_VOICE_TSAN_SOURCES})
target_include_directories(vyn_voice_tsan PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vyn_voice_tsan PUBLIC zenth_shared PkgConfig::SDL2 PkgConfig::SPEEXDSP)

add_executable(tests_voice_tsan
  tests/client/voice/voice_threads_test.cpp tests/client/voice/voice_client_test.cpp
  tests/client/voice/jitter_buffer_test.cpp tests/support/temp_dir.cpp)
target_link_libraries(tests_voice_tsan PRIVATE vyn_voice_tsan GTest::gtest GTest::gtest_main)
