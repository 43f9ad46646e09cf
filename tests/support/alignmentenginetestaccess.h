#pragma once

#include "alignment/alignmentengine.h"

namespace lisorel {

// The aligner's search state, which only its calls change, for tests and
// benchmarks that start from a state the calls reach only slowly.
struct AlignmentEngineTestAccess {
    static AlignmentEngine::State& state(AlignmentEngine& engine) { return engine.m_state; }
    static const AlignmentEngine::State& state(const AlignmentEngine& engine) { return engine.m_state; }
};

} // namespace lisorel
