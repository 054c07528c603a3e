# The preview benchmark runs the preview program's own loop (as a child of itself, with a chosen
# receive buffer), so it links the program's library.
if(TARGET preview_bench)
  target_link_libraries(preview_bench PRIVATE vyn_preview_core)
endif()
