// Session journal: see sessionjournal.h
