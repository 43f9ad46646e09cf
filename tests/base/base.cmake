lisorel_test(test_base SOURCES test_scheduler.cpp test_defaults.cpp test_files.cpp LIBS lisorel_base)
