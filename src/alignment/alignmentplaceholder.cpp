// Replaced by the alignment engine.
