#include "alignment/alignmentengine.h"

#include "script/scriptword.h"

namespace lisorel {

struct AlignmentEngine::Script {};
struct AlignmentEngine::Tail {};

AlignmentEngine::AlignmentEngine() : m_script(std::make_unique<Script>()) {}
AlignmentEngine::~AlignmentEngine() = default;

void AlignmentEngine::load(const std::vector<ScriptWord>& words)
{
    std::vector<QString> normalized;
    normalized.reserve(words.size());
    for (const ScriptWord& word : words)
        normalized.push_back(word.normalized);
    reset(std::move(normalized));
}

void AlignmentEngine::reset(std::vector<QString> normalizedWords) { m_words = std::move(normalizedWords); }
std::optional<AlignmentEngine::Match> AlignmentEngine::process(const QString&) { return std::nullopt; }
std::optional<AlignmentEngine::Candidate> AlignmentEngine::score(const std::vector<QString>&, std::int64_t, std::int64_t, std::int64_t) { return std::nullopt; }
void AlignmentEngine::resynchronize(std::int64_t) {}
void AlignmentEngine::lockAfterManualMove() {}
bool AlignmentEngine::isSignificant(std::int64_t) const { return false; }

} // namespace lisorel
