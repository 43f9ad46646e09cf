# The camera format choice and the recordings section's rebuild.
lisorel_bench(bench_recordingviews SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_recordingviews.cpp LIBS lisorel_recording_ui)
