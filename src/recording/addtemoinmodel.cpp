/*
 * Turns a pasted link into an entry of the library. addLink() reads the id from the link, asks the
 * service about it and, when the answer carries information, hands it to recordTemoinFromLink(),
 * which updates or adds the entry; after that the sheet is asked to close. A failed look-up leaves
 * the library untouched and sets an error text instead. The setters send changed() only when
 * assignChanged reports a difference.
 */
#include "recording/addtemoinmodel.h"

#include "base/observable.h"

#include <QPointer>

#include <algorithm>

namespace lisorel {

namespace {

// The pointer leads into the store's own list, so the entry is looked up again after that list has
// been replaced.
const Recording* firstWithTemoin(const RecordingsStore& store, const QString& temoinID)
{
    const auto& items = store.items();
    const auto it = std::find_if(items.begin(), items.end(), [&](const Recording& r) { return r.temoinID == temoinID; });
    return it == items.end() ? nullptr : &*it;
}

} // namespace

void recordTemoinFromLink(RecordingsStore& store, const QString& temoinID, const TemoinInfo& info, const QDateTime& now,
                          const std::optional<QString>& server)
{
    const std::optional<QDateTime> expiry = info.expiryDate();
    if (const Recording* known = firstWithTemoin(store, temoinID)) {
        // An answer without an expiry leaves the stored one as it is.
        if (expiry)
            store.change(known->id, [&](Recording& r) { r.expiresAt = expiry; });
    } else {
        Recording entry;
        entry.id = QUuid::createUuid();
        entry.kind = Recording::Kind::Received;
        entry.title = info.title.value_or(QString());
        entry.date = now;
        entry.person = info.person;
        entry.temoinID = temoinID;
        entry.temoinServer = server;
        entry.expiresAt = expiry;
        std::vector<Recording> items = store.items();
        items.push_back(std::move(entry));
        store.setItems(std::move(items));
    }
    store.save();

    const auto started = info.startDate();
    if (!started)
        return;
    const Recording* first = firstWithTemoin(store, temoinID);
    if (!first || first->kind != Recording::Kind::Received)
        return; // an own take keeps its own date and facts
    // This also reaches a received entry that was there before; an answer without others empties
    // its list.
    store.change(first->id, [&](Recording& r) {
        r.date = *started;
        r.duration = info.duration;
        r.others = info.others.value_or(QStringList());
    });
}

AddTemoinModel::AddTemoinModel(Services services, TemoinApi& api, RecordingsStore& store, QObject* parent)
    : QObject(parent), m_services(services), m_api(api), m_store(store)
{
}

QString AddTemoinModel::hint() const
{
    return QStringLiteral("Colle le lien reçu (il commence par ") + m_api.pagePrefix() + QStringLiteral("…).");
}

void AddTemoinModel::setLink(const QString& link)
{
    if (assignChanged(m_link, link))
        emit changed();
}

void AddTemoinModel::setError(const QString& text)
{
    if (assignChanged(m_error, std::optional<QString>(text)))
        emit changed();
}

void AddTemoinModel::setWorking(bool working)
{
    if (assignChanged(m_working, working))
        emit changed();
}

void AddTemoinModel::addLink()
{
    const auto id = TemoinApi::parseID(m_link);
    if (!id) {
        setError(incompleteText());
        return;
    }
    setWorking(true);
    QPointer<AddTemoinModel> self(this);
    // The store, not the sheet, goes with the request, and the answer reaches the sheet only
    // through a QPointer, so the témoin is still recorded if the sheet closes meanwhile. The
    // services are copied because the model may be gone by then.
    QPointer<RecordingsStore> store(&m_store);
    Services services = m_services;
    // The témoin lives where it was found.
    const QString server = m_api.serverText();
    m_api.fetchInfo(*id, &m_store, [self, store, services, server, temoinID = *id](TemoinLookup answer) {
        if (!answer.info) {
            if (self) {
                self->setError(answer.failure == TemoinLookup::Failure::Absent ? absentText() : offlineText());
                self->setWorking(false);
            }
            return;
        }
        if (store)
            recordTemoinFromLink(*store, temoinID, *answer.info, services.clock.now(), server);
        if (self) {
            emit self->closeRequested();
            self->setWorking(false);
        }
    });
}

} // namespace lisorel
