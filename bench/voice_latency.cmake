# The latency benchmark runs the test server's media relay in process.
if(TARGET voice_latency_bench)
  target_sources(voice_latency_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/peer/media_relay.cpp)
endif()
