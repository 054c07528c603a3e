# The stand-in for the outside player program. It is built under its own name, never as
# vyn_video_player beside the client that ./run.sh starts; tests copy it into their own folder.
add_executable(fake_video_player ${CMAKE_SOURCE_DIR}/tests/client/app/fake_video_player.cpp)
# The App tests' program is defined after this file is read.
cmake_language(DEFER CALL add_dependencies tests_client_app fake_video_player)
