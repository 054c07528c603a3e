# The call benchmark runs the test server (with its media relay) in process: its library is built
# with the tests.
if(TARGET call_bench AND ZENTH_TESTS)
  target_link_libraries(call_bench PRIVATE zenth_test_peer)
endif()
