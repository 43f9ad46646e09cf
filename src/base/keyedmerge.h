#pragma once

#include <QHash>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <vector>

namespace lisorel {

// What this writer did to a list since it last agreed with the file: the ids
// it added, changed or removed, and the ids the file held then.
struct ListChanges {
    QSet<QUuid> changed;
    QSet<QUuid> known;

    // For a file that could be read only in part: what it lacks may just be
    // unreadable, so the merge takes nothing as removed by the other writer.
    void forgetRemovals() { known.clear(); }
};

// The ids `ours` changed against `base`, the entries as the file last held
// them by id (in whatever form `same` compares with an entry of ours).
template <typename Base, typename T, typename IdOf, typename Same>
ListChanges changesSince(const QHash<QUuid, Base>& base, const std::vector<T>& ours, IdOf idOf, Same same)
{
    ListChanges changes;
    for (auto it = base.begin(); it != base.end(); ++it)
        changes.known.insert(it.key());
    QSet<QUuid> present;
    for (const T& entry : ours) {
        const QUuid id = idOf(entry);
        present.insert(id);
        const auto before = base.constFind(id);
        if (before == base.constEnd() || !same(*before, entry))
            changes.changed.insert(id);
    }
    for (const QUuid& id : changes.known)
        if (!present.contains(id))
            changes.changed.insert(id); // removed here
    return changes;
}

// Another writer replaced the file with `theirs`: the list that keeps both
// writers' work, entry by entry. An entry changed here stays as it is here
// (removed if removed here); any other takes the file's version, disappears
// when the other writer removed it, and arrives when the other writer added
// it, after the entry it follows in the file. Our order is kept.
template <typename T, typename IdOf>
std::vector<T> mergeKeyedLists(const std::vector<T>& ours, const std::vector<T>& theirs, const ListChanges& changes,
                               IdOf idOf)
{
    QHash<QUuid, const T*> onFile;
    for (const T& entry : theirs)
        onFile.insert(idOf(entry), &entry);
    std::vector<T> merged;
    merged.reserve(ours.size() + theirs.size());
    QSet<QUuid> placed;
    for (const T& entry : ours) {
        const QUuid id = idOf(entry);
        const T* filed = onFile.value(id);
        if (changes.changed.contains(id))
            merged.push_back(entry);
        else if (filed)
            merged.push_back(*filed);
        else if (!changes.known.contains(id))
            merged.push_back(entry); // never in the file
        else
            continue; // removed by the other writer
        placed.insert(id);
    }
    const T* previous = nullptr;
    for (const T& entry : theirs) {
        const QUuid id = idOf(entry);
        if (!placed.contains(id) && !changes.changed.contains(id) && !changes.known.contains(id)) {
            auto at = merged.begin();
            if (previous) {
                const QUuid after = idOf(*previous);
                at = std::find_if(merged.begin(), merged.end(), [&](const T& e) { return idOf(e) == after; });
                at = at == merged.end() ? merged.end() : at + 1;
            }
            at = merged.insert(at, entry);
            placed.insert(id);
        }
        if (placed.contains(id))
            previous = &entry;
    }
    return merged;
}

} // namespace lisorel
