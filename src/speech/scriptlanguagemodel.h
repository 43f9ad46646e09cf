#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace lisorel {

// A word as the recogniser writes it: lower-cased, letters (with their accents),
// digits, inner apostrophes (’ written ') and inner hyphens; empty when nothing
// of a word is left.
QString recognizerWord(const QString& word);

// The sentences of a text, each as its recogniser words: a sentence ends at . ! ?
// … ; : or a line break.
std::vector<QStringList> textSentences(const QString& text);

// A trigram language model in ARPA form, made for one script: the reader says the
// script's sentences in order, so the model favours them strongly; a few common
// words outside the script keep a small share so that an aside is heard as such
// instead of forcing script words onto it.
struct ScriptLanguageModel {
    // Every word the model knows, sorted, without <s> and </s>.
    QStringList vocabulary;
    QByteArray arpa;

    // asides: words outside the script (any already in it are skipped);
    // asideWeight: the unigram share they get together (0..0.5); discount: the
    // absolute discount of every seen n-gram (0.01..0.99), whose share goes to
    // the lower order: the smaller, the more the script's own order is favoured.
    static ScriptLanguageModel build(const std::vector<QStringList>& sentences, const QStringList& asides,
                                     double asideWeight, double discount);
};

// Common French words a reader says outside the script (fillers, asides).
const QStringList& frenchAsideWords();

} // namespace lisorel
