#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lisorel {

// Where in the whole script the reader's last phones are, as a second opinion
// beside the grammar, which only hears what is near the reader's place: the
// phones a free phone decoder heard, aligned to the script's own (local
// alignment, like phones scoring more alike), are placed where they fit best,
// when that is well above the best fit elsewhere. A reader is told found once
// several such places in a row lead on through the script as reading does.
class PhoneMatcher {
public:
    struct Settings {
        int phones = 40;      // the last phones heard that are aligned
        double minScore = 12; // the best fit's score (2 a phone alike, 0.5 a phone akin, -1 other, -1.5 a gap)
        double margin = 5;    // over the best fit more than `apart` positions away
        int apart = 15;
        int inARow = 3;      // places in a row that lead on
        int leadOn = 10;     // positions at most from one to the next
        double overNear = 5; // over the best fit within `apart` positions of where the reader is thought to be
    };

    // phones: the phones of each script position (the en-us model's set).
    explicit PhoneMatcher(std::vector<QStringList> phones, Settings settings);
    explicit PhoneMatcher(std::vector<QStringList> phones) : PhoneMatcher(std::move(phones), Settings()) {}

    struct Fit {
        int position = -1; // the position of the last phone aligned
        double score = 0;
        double elsewhere = 0; // the best fit away from it
        double near = 0;      // the best fit near `near` (fit())
    };
    // The best fit of `heard`'s last phones (silences and fillers left out);
    // nothing with too few phones.
    std::optional<Fit> fit(const QStringList& heard, int near = -1) const;

    // Fits `heard` and tells where the reader is once the last fits agree,
    // each well above the fit near `near`, where the reader is thought to be
    // (−1: anywhere); forget() starts over.
    std::optional<int> found(const QStringList& heard, int near = -1);
    void forget() { m_run.clear(); }

private:
    Settings m_settings;
    QHash<QString, int> m_idOf; // the script's phones as numbers
    int m_kinds = 0;
    std::vector<double> m_alike; // how alike two phones score, by their numbers
    std::vector<int> m_phones;   // the script's, in order
    std::vector<int> m_positionOf;
    std::vector<int> m_run;
};

} // namespace lisorel
