# The robustness driver: a plain program (not a GoogleTest suite) that ./test.sh runs for a bounded
# time in the sanitizer build.
add_executable(client_robustness ${CMAKE_SOURCE_DIR}/tests/client/robustness/robustness_driver.cpp)
target_link_libraries(client_robustness PRIVATE vyn_test_support_client)
zenth_precompile_like(client_robustness vyn_test_support_client)
