lisorel_test(test_journal
  SOURCES test_sessionjournal.cpp test_journalqueue.cpp test_quitsignals.cpp test_journaluploader.cpp
  LIBS lisorel_journal lisorel_base)
