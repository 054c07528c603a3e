# The baseline program of the start-up and idle benchmarks (see bench/minimal_window.cpp).
add_executable(vyn_minimal_window ${CMAKE_SOURCE_DIR}/bench/minimal_window.cpp)
target_link_libraries(vyn_minimal_window PRIVATE PkgConfig::SDL2 PkgConfig::IMGUI OpenGL::OpenGL ${CMAKE_DL_LIBS})
target_include_directories(vyn_minimal_window PRIVATE ${CMAKE_SOURCE_DIR})
