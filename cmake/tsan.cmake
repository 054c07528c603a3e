# ThreadSanitizer builds of the voice session, of the media cache and player and of the screen-share
# streamers: their sources, the shared library and the tests that run their threads. Kept apart from
# the client library so that they build in a minute or two:
#   cmake -S . -B build-tsan -G Ninja -DZENTH_TSAN=ON && cmake --build build-tsan
#   ./build-tsan/bin/tests_voice_tsan; ./build-tsan/bin/tests_media_tsan; ./build-tsan/bin/tests_stream_tsan
find_package(GTest REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SPEEXDSP REQUIRED IMPORTED_TARGET speexdsp)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale libswresample)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xrandr)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse-simple libpulse)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)

# Each source is compiled once and linked into whichever of the three programs needs it.
add_library(vyn_clock_tsan STATIC client/state/clock.cpp)
target_include_directories(vyn_clock_tsan PUBLIC ${CMAKE_SOURCE_DIR})

# The whole voice folder (it needs nothing of the client but the clock): the voice session, and the
# screen-share streamers with their capture, so a source added there is in this build too.
file(GLOB VYN_VOICE_TSAN_SOURCES CONFIGURE_DEPENDS client/voice/*.cpp)
add_library(vyn_voice_tsan STATIC ${VYN_VOICE_TSAN_SOURCES})
target_link_libraries(vyn_voice_tsan PUBLIC vyn_clock_tsan zenth_shared PkgConfig::FFMPEG PkgConfig::PULSE
  PkgConfig::X11LIBS PkgConfig::STB PkgConfig::SDL2 PkgConfig::SPEEXDSP)

# The media cache's work pool and decoder thread, and the media player's decode thread beside SDL's
# audio callback. The player asks the voice folder's audio device whether sound is there at all.
set(VYN_MEDIA_TSAN_SOURCES
  client/app/network_client.cpp
  client/media/media_cache.cpp client/media/media_cache_decode.cpp client/media/media_cache_disk.cpp
  client/media/media_cache_download.cpp client/media/media_player.cpp client/media/image_decoder.cpp
  client/media/image_policy.cpp client/media/texture_store.cpp)
add_library(vyn_media_tsan STATIC ${VYN_MEDIA_TSAN_SOURCES})
target_compile_definitions(vyn_media_tsan PUBLIC GL_GLEXT_PROTOTYPES)
target_link_libraries(vyn_media_tsan PUBLIC vyn_voice_tsan vyn_clock_tsan zenth_shared OpenSSL::SSL PkgConfig::SDL2 PkgConfig::IMGUI
  PkgConfig::STB PkgConfig::FFMPEG OpenGL::OpenGL ${CMAKE_DL_LIBS})

# The test helpers the three programs share.
add_library(vyn_tsan_test_support STATIC
  tests/support/temp_dir.cpp tests/support/ogg_opus.cpp tests/support/pulse_session.cpp
  tests/support/client/xvfb.cpp tests/support/client/gl_context.cpp)
target_compile_definitions(vyn_tsan_test_support PUBLIC
  VYN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VYN_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(vyn_tsan_test_support PUBLIC zenth_shared PkgConfig::X11LIBS PkgConfig::SDL2 PkgConfig::STB OpenGL::OpenGL
  GTest::gtest GTest::gtest_main)

# The voice session: capture, receive, jitter buffer and the session's keys and state.
add_executable(tests_voice_tsan
  tests/client/voice/voice_threads_test.cpp tests/client/voice/voice_client_test.cpp
  tests/client/voice/jitter_buffer_test.cpp)
target_link_libraries(tests_voice_tsan PRIVATE vyn_voice_tsan vyn_tsan_test_support)

add_executable(tests_media_tsan tests/client/media/media_player_test.cpp tests/client/media/media_cache_test.cpp)
target_link_libraries(tests_media_tsan PRIVATE vyn_media_tsan vyn_tsan_test_support)

# The screen-share streamers: the video stream thread (grab, encode, fragment, pace) with its
# retransmission ring answered from the receive side, and the desktop-audio worker beside its
# capture thread.
add_executable(tests_stream_tsan
  tests/client/voice/video_streamer_test.cpp tests/client/voice/video_transport_test.cpp
  tests/client/voice/screen_audio_test.cpp)
target_link_libraries(tests_stream_tsan PRIVATE vyn_voice_tsan vyn_tsan_test_support)

# Races of our own beside a running PulseAudio capture (a counter, and a buffer that PulseAudio's read
# fills), which the ThreadSanitizer step expects to be reported with the suppressions in force (not a
# test program of the suite: it must fail).
add_executable(tsan_canary tests/client/voice/tsan_canary.cpp)
target_link_libraries(tsan_canary PRIVATE vyn_voice_tsan vyn_tsan_test_support)
