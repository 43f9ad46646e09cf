// Alignment engine: see alignmentengine.h
