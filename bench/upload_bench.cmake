# The upload benchmark sends to the test server in process (its library is built with the tests).
if(TARGET upload_bench AND ZENTH_TESTS)
  target_link_libraries(upload_bench PRIVATE zenth_test_peer)
endif()
