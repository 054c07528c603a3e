# ThreadSanitizer builds of the voice session, of the media cache and player and of the screen-share
# streamers: their sources, the shared library and the tests that run their threads. Kept apart from
# the client library so that they build in a minute or two:
#   cmake -S . -B build-tsan -G Ninja -DZENTH_TSAN=ON && cmake --build build-tsan
#   ./build-tsan/bin/tests_voice_tsan; ./build-tsan/bin/tests_media_tsan; ./build-tsan/bin/tests_stream_tsan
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
  tests/client/voice/jitter_buffer_test.cpp tests/support/temp_dir.cpp tests/support/ogg_opus.cpp)
target_link_libraries(tests_voice_tsan PRIVATE vyn_voice_tsan GTest::gtest GTest::gtest_main)

# The media cache's work pool and decoder thread, and the media player's decode thread beside SDL's
# audio callback: the cache and player tests in a build of their own.
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavcodec libavformat libavutil libswscale libswresample)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xrandr)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
set(VYN_MEDIA_TSAN_SOURCES
  client/state/clock.cpp client/app/network_client.cpp
  client/media/media_cache.cpp client/media/media_cache_decode.cpp client/media/media_cache_disk.cpp
  client/media/media_cache_download.cpp client/media/media_player.cpp client/media/image_decoder.cpp
  client/media/image_policy.cpp client/media/texture_store.cpp)
add_library(vyn_media_tsan STATIC ${VYN_MEDIA_TSAN_SOURCES})
target_include_directories(vyn_media_tsan PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(vyn_media_tsan PUBLIC GL_GLEXT_PROTOTYPES)
target_link_libraries(vyn_media_tsan PUBLIC zenth_shared OpenSSL::SSL PkgConfig::SDL2 PkgConfig::IMGUI PkgConfig::STB
  PkgConfig::FFMPEG OpenGL::OpenGL ${CMAKE_DL_LIBS})

add_executable(tests_media_tsan
  tests/client/media/media_player_test.cpp tests/client/media/media_cache_test.cpp
  tests/support/client/gl_context.cpp tests/support/client/xvfb.cpp tests/support/temp_dir.cpp)
target_compile_definitions(tests_media_tsan PRIVATE VYN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VYN_BINARY_DIR="${CMAKE_BINARY_DIR}")
target_link_libraries(tests_media_tsan PRIVATE vyn_media_tsan PkgConfig::X11LIBS GTest::gtest GTest::gtest_main)

# The screen-share streamers: the video stream thread (grab, encode, fragment, pace) with its
# retransmission ring answered from the receive side, and the desktop-audio worker beside its
# capture thread.
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse-simple libpulse)
# The whole voice folder (it needs nothing of the client but the clock), so a streamer source added
# there is in this build too.
file(GLOB VYN_STREAM_TSAN_SOURCES CONFIGURE_DEPENDS client/voice/*.cpp)
add_library(vyn_stream_tsan STATIC client/state/clock.cpp ${VYN_STREAM_TSAN_SOURCES})
target_include_directories(vyn_stream_tsan PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(vyn_stream_tsan PUBLIC zenth_shared PkgConfig::FFMPEG PkgConfig::PULSE PkgConfig::X11LIBS PkgConfig::STB
  PkgConfig::SDL2 PkgConfig::SPEEXDSP)

add_executable(tests_stream_tsan
  tests/client/voice/video_streamer_test.cpp tests/client/voice/video_transport_test.cpp
  tests/client/voice/screen_audio_test.cpp
  tests/support/client/xvfb.cpp tests/support/temp_dir.cpp tests/support/ogg_opus.cpp tests/support/pulse_session.cpp)
target_link_libraries(tests_stream_tsan PRIVATE vyn_stream_tsan GTest::gtest GTest::gtest_main)
