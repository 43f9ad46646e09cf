/*
 * Turns a library of recordings into JSON text and back. Reading goes from decodeLibrary through
 * decodeInRuns, which cuts long data into runs parsed on several threads, and falls back to one
 * pass over the whole; readLibrary adds a salvage pass, entry by entry, when that fails too.
 * Writing goes through LibraryEncoder::encode, which keeps the text of each entry from one call to
 * the next and rewrites just the entries that changed. Both directions lean on one layout: the
 * threaded reading finds its cuts by the compact, id-first form that writeEntry produces.
 */
#include "recording/recording.h"

#include "base/dates.h"
#include "base/jsonio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <system_error>
#include <thread>

namespace lisorel {

namespace {

using Track = ReadingTrack;

// The length test comes first because QUuid::fromString also takes other forms, such as braces
// around the id.
std::optional<QUuid> uuidFromText(const QString& text)
{
    // Only the 36-character form, in either case.
    if (text.size() != 36)
        return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // fromString answers the null id for text it cannot parse, so a null result counts as a
    // failure unless the text really spells the null id.
    if (id.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    return id;
}

// The members of one entry; a member of the wrong type fails the reader, and
// with it the whole file.
class EntryReader {
public:
    // The reader is borrowed, not copied: each call moves the caller's position on, and a failure
    // set here is what readEntry sees through in.failed().
    explicit EntryReader(JsonReader& in) : m_in(in) {}

    // Each reads the member's value, null giving none.
    std::optional<QString> string() { return m_in.consumeNull() ? std::nullopt : m_in.string(); }
    std::optional<double> number() { return m_in.consumeNull() ? std::nullopt : m_in.number(); }
    std::optional<QDateTime> date()
    {
        // A null number passes through as no date. For readEntry this makes "date": null the same
        // as a missing date, which refuses the entry, while "expiresAt": null just leaves that
        // field empty.
        const auto seconds = number();
        return seconds ? std::optional<QDateTime>(dateFromSecondsSince2001(*seconds)) : std::nullopt;
    }
    // A number without fraction within ±`limit`.
    std::optional<qint64> integer(double limit)
    {
        const auto n = number();
        if (!n)
            return std::nullopt;
        // The range is tested before the cast below, since casting a double that does not fit to
        // an integer is undefined. With a limit of 2147483647, 12 passes, while 12.5 and
        // 3000000000 fail the reader.
        if (std::trunc(*n) != *n || std::abs(*n) > limit) {
            m_in.fail();
            return std::nullopt;
        }
        return qint64(*n);
    }
    // Null gives none without failing the reader, yet readEntry needs "others", so a null there
    // still refuses the entry. An empty array is a list without elements and is accepted.
    std::optional<QStringList> strings()
    {
        if (m_in.consumeNull() || !m_in.consume('['))
            return std::nullopt;
        QStringList list;
        bool first = true;
        while (m_in.nextElement(first)) {
            auto s = m_in.string();
            if (!s)
                return std::nullopt;
            list << *s;
        }
        return m_in.failed() ? std::nullopt : std::optional<QStringList>(list);
    }
    // Entries of another length than two are dropped: nothing can read them.
    std::optional<Track> track()
    {
        if (m_in.consumeNull() || !m_in.consume('['))
            return std::nullopt;
        Track points;
        bool first = true;
        while (m_in.nextElement(first)) {
            double x = 0;
            double y = 0;
            // The short way for a plain pair of numbers. When it answers false, the general
            // reading below starts on the same element, so it relies on tightPair leaving the
            // position where it was.
            if (m_in.tightPair(x, y)) {
                points.push_back({x, y});
                continue;
            }
            if (!m_in.consume('['))
                return std::nullopt;
            std::array<double, 2> point{};
            int count = 0;
            bool firstNumber = true;
            while (m_in.nextElement(firstNumber)) {
                const auto n = m_in.number();
                if (!n)
                    return std::nullopt;
                // Numbers past the second are still read and counted, so that the position ends
                // after the array and the count tells a pair from a longer entry: [1,2,3] counts
                // to 3 and is dropped, and so is [1].
                if (count < 2)
                    point[std::size_t(count)] = *n;
                ++count;
            }
            if (m_in.failed())
                return std::nullopt;
            if (count == 2)
                points.push_back(point);
        }
        return m_in.failed() ? std::nullopt : std::optional<Track>(std::move(points));
    }
    // Read straight from the bytes, by the rules of the notes' own codec: a
    // full library holds thousands of notes, and building JSON values for them
    // took most of the load.
    std::optional<RecordingNotes> notes()
    {
        if (m_in.consumeNull() || !m_in.consume('['))
            return std::nullopt;
        RecordingNotes notes;
        bool first = true;
        while (m_in.nextElement(first)) {
            auto note = this->note();
            if (!note) {
                // note() can refuse a note that is well-formed JSON, for instance for an unknown
                // kind, without failing the reader. readEntry looks at in.failed() alone after
                // each member, so the failure has to be set here or the refusal would pass for
                // absent notes.
                m_in.fail();
                return std::nullopt;
            }
            notes.push_back(std::move(*note));
        }
        return m_in.failed() ? std::nullopt : std::optional<RecordingNotes>(std::move(notes));
    }
    // "id", "kind", "text", "status" and "at" required; "t" and "t2" may be
    // missing or null; a wrong type, an unknown kind or status fails.
    std::optional<DerushNote> note()
    {
        if (!m_in.consume('{'))
            return std::nullopt;
        DerushNote note;
        std::optional<QString> id, kind, text, status;
        std::optional<double> at;
        bool first = true;
        QString key;
        while (m_in.nextMember(first, key)) {
            if (key == QLatin1String("id"))
                id = m_in.string();
            else if (key == QLatin1String("t"))
                note.t = number();
            else if (key == QLatin1String("t2"))
                note.t2 = number();
            else if (key == QLatin1String("kind"))
                kind = m_in.string();
            else if (key == QLatin1String("text"))
                text = m_in.string();
            else if (key == QLatin1String("status"))
                status = m_in.string();
            else if (key == QLatin1String("at"))
                at = m_in.number();
            else
                m_in.skipValue();
            if (m_in.failed())
                return std::nullopt;
        }
        // Required members are held in optionals until the object has ended, because members may
        // come in any order. A repeated member keeps its last value.
        if (m_in.failed() || !id || !kind || !text || !status || !at)
            return std::nullopt;
        const auto uuid = uuidFromText(*id);
        const auto k = DerushNote::kindFromRawValue(*kind);
        const auto s = DerushNote::statusFromRawValue(*status);
        note.at = dateFromSecondsSince2001(*at);
        // The date is checked after conversion: a number of seconds can be valid JSON and still
        // give no valid QDateTime.
        if (!uuid || !k || !s || !note.at.isValid())
            return std::nullopt;
        note.id = *uuid;
        note.kind = *k;
        note.text = std::move(*text);
        note.status = *s;
        return note;
    }
    std::optional<QByteArray> base64()
    {
        const auto text = string();
        if (!text)
            return std::nullopt;
        // With AbortOnBase64DecodingErrors a stray character gives an error instead of being
        // skipped, so damaged text fails the entry rather than yielding shortened bytes.
        const auto decoded = QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            m_in.fail();
            return std::nullopt;
        }
        return *decoded;
    }

private:
    JsonReader& m_in;
};

// Reads one object and leaves the reader just after it. None means the entry is refused, which can
// happen without in.failed() being set (a missing title, an unknown kind), so callers must test
// the result and not the reader.
std::optional<Recording> readEntry(JsonReader& in)
{
    if (!in.consume('{'))
        return std::nullopt;
    EntryReader member(in);
    Recording r;
    std::optional<QString> id, kind, title;
    std::optional<QDateTime> date;
    std::optional<QStringList> others;
    bool first = true;
    QString key;
    while (in.nextMember(first, key)) {
        if (key == QLatin1String("id"))
            id = member.string();
        else if (key == QLatin1String("kind"))
            kind = member.string();
        else if (key == QLatin1String("title"))
            title = member.string();
        else if (key == QLatin1String("take")) {
            // The limit is the largest int, so the narrowing on the next line cannot overflow.
            const auto take = member.integer(2147483647.0);
            r.take = take ? std::optional<int>(int(*take)) : std::nullopt;
        } else if (key == QLatin1String("date"))
            date = member.date();
        else if (key == QLatin1String("duration"))
            r.duration = member.number();
        else if (key == QLatin1String("filePath"))
            r.filePath = member.string();
        else if (key == QLatin1String("bytes"))
            r.bytes = member.integer(9007199254740992.0);
        else if (key == QLatin1String("person"))
            r.person = member.string();
        else if (key == QLatin1String("others"))
            others = member.strings();
        else if (key == QLatin1String("temoinID"))
            r.temoinID = member.string();
        else if (key == QLatin1String("temoinServer"))
            r.temoinServer = member.string();
        else if (key == QLatin1String("temoinOwner"))
            r.temoinOwner = member.string();
        else if (key == QLatin1String("expiresAt"))
            r.expiresAt = member.date();
        else if (key == QLatin1String("text"))
            r.text = member.string();
        else if (key == QLatin1String("track"))
            r.track = member.track();
        else if (key == QLatin1String("notes"))
            r.notes = member.notes();
        else if (key == QLatin1String("bookmark"))
            r.bookmark = member.base64();
        else
            in.skipValue();
        if (in.failed())
            return std::nullopt;
    }
    // Members that hold null count as missing here, since the member readers give none for them.
    // The optional fields were put straight into the entry and need no check.
    if (in.failed() || !id || !kind || !title || !date || !others)
        return std::nullopt;
    const auto uuid = uuidFromText(*id);
    if (!uuid)
        return std::nullopt;
    const auto k = kRecordingKindText.find(QStringView(*kind));
    if (!k)
        return std::nullopt;
    r.kind = *k;
    r.id = *uuid;
    r.title = *title;
    r.date = *date;
    r.others = *others;
    return r;
}

// Upper case is the written form; uuidFromText takes either case back.
QString uuidText(const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// A note as the notes' own codec writes it, members in its (sorted) order.
void writeNote(JsonWriter& out, const DerushNote& note)
{
    out.raw('{');
    out.key("at");
    out.number(secondsSince2001(note.at));
    out.raw(',');
    out.key("id");
    out.string(uuidText(note.id));
    out.raw(',');
    out.key("kind");
    out.string(DerushNote::rawValue(note.kind));
    out.raw(',');
    out.key("status");
    out.string(DerushNote::rawValue(note.status));
    if (note.t) {
        out.raw(',');
        out.key("t");
        out.number(*note.t);
    }
    if (note.t2) {
        out.raw(',');
        out.key("t2");
        out.number(*note.t2);
    }
    out.raw(',');
    out.key("text");
    out.string(note.text);
    out.raw('}');
}

// A full library takes tens of milliseconds to read or encode on one core, so
// its entries are read and encoded in runs on several threads, each run at
// least this long.
constexpr qsizetype kBytesPerRead = 64 * 1024;
// Encoding is split by entries, not bytes: 40 changed entries make 40 / 16 = 2 runs, and fewer
// than 16 make 0, which inRuns raises to 1.
constexpr std::size_t kEntriesPerRun = 16;
constexpr std::size_t kMaxRuns = 8;

// Runs `work` over [0, count) cut in `runs` contiguous ranges, one a thread,
// the first on this one; a range no thread could be had for runs here too.
void inRuns(std::size_t count, std::size_t runs, const std::function<void(std::size_t, std::size_t)>& work)
{
    // hardware_concurrency may answer 0, hence the inner max. The clamp keeps at least one run and
    // no more runs than items; with a count of 0, one run is left and the work is called once with
    // the empty range [0, 0).
    runs = std::clamp<std::size_t>(std::min<std::size_t>(runs, std::max(1u, std::thread::hardware_concurrency())),
                                   1, std::max<std::size_t>(count, 1));
    // Neighbouring ranges share their bound, so nothing is skipped or done twice: 10 items in 4
    // runs start at 0, 2, 5 and 7, and the last range ends at 10.
    const auto start = [&](std::size_t run) { return count * run / runs; };
    std::vector<std::thread> threads;
    for (std::size_t run = 1; run < runs; ++run) {
        try {
            // Ranges run at the same time, so the work may write only to what belongs to its own
            // range. What it captures by reference stays alive because the threads are joined
            // before the function returns.
            threads.emplace_back(work, start(run), start(run + 1));
        } catch (const std::system_error&) {
            work(start(run), start(run + 1));
        }
    }
    work(0, start(1));
    for (std::thread& thread : threads)
        thread.join();
}

// Where an entry may begin after `p`, as our writer writes the file: "id"
// first and nothing between entries. A string cannot hold these bytes raw
// (its quote would end it), but a nested object could: every run checks that
// the run before it ends exactly there.
const char* entryStartAfter(const char* p, const char* end)
{
    // The comma before the brace is part of the mark, so the first entry, which follows the
    // opening bracket, does not match. Notes written by writeNote do not match either, as they
    // begin with "at".
    static constexpr char kMark[] = ",{\"id\":\"";
    constexpr std::ptrdiff_t kMarkSize = sizeof kMark - 1;
    while (end - p > kMarkSize) {
        // The search begins one byte after p, so the answer lies strictly beyond it and brace - 1
        // can be read. The length test below makes sure that the whole mark fits before the end of
        // the data.
        const auto* brace = static_cast<const char*>(std::memchr(p + 1, '{', std::size_t(end - p - 1)));
        if (!brace || end - brace < kMarkSize - 1)
            return nullptr;
        if (std::memcmp(brace - 1, kMark, kMarkSize) == 0)
            return brace;
        p = brace;
    }
    return nullptr;
}

// The entries from `from` up to the start of the next run (`to`), or to the
// closing bracket and the end of the data for the last run.
struct Run {
    const char* from = nullptr;
    const char* to = nullptr; // null for the last run
    std::vector<Recording> entries;
    // Set only when the run ended exactly where it should; entries of a run without it must not be
    // used.
    bool read = false;
};

void readRun(Run& run, const char* end)
{
    // The reader is bounded by the end of the data, not by run.to: if that cut fell inside an
    // entry, the entry is read whole and the position lands past the cut, which exposes the wrong
    // guess.
    JsonReader in(run.from, end);
    for (;;) {
        auto entry = readEntry(in);
        if (!entry)
            return;
        run.entries.push_back(std::move(*entry));
        if (in.peek(']')) {
            in.consume(']');
            // The closing bracket is right only for the last run, and only with nothing after it.
            // An earlier run that meets it had a false cut ahead.
            run.read = !run.to && in.atEnd();
            return;
        }
        if (!in.consume(',') || !in.peek('{'))
            return;
        if (run.to && in.position() >= run.to) {
            // Landing exactly on the next run's start proves the cut was a real boundary between
            // entries; landing beyond it leaves the run unread.
            run.read = in.position() == run.to;
            return;
        }
    }
}

// The entries read on several threads; none when the data is not split that
// way (too short, not as we write it, or a run that did not fit).
std::optional<std::vector<Recording>> decodeInRuns(const QByteArray& data)
{
    const char* const begin = data.constData();
    const char* const end = begin + data.size();
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    // The whole division sets the least length: 200 KiB gives at most 3 runs, and anything below
    // 128 KiB gives fewer than 2 and is left to the plain reading.
    const std::size_t wanted = std::min({cores, kMaxRuns, std::size_t(data.size() / kBytesPerRead)});
    if (wanted < 2)
        return std::nullopt;
    JsonReader start(data);
    if (!start.consume('[') || !start.peek('{'))
        return std::nullopt;
    std::vector<Run> runs(1);
    runs[0].from = start.position();
    for (std::size_t i = 1; i < wanted; ++i) {
        // An even share of the data, from which the next entry start is sought. Taking the later
        // of this and the last cut keeps the cuts in rising order when one entry is longer than a
        // share.
        const char* near = begin + data.size() * qsizetype(i) / qsizetype(wanted);
        const char* from = entryStartAfter(std::max(runs.back().from, near), end);
        if (!from)
            break;
        runs.back().to = from;
        runs.emplace_back().from = from;
    }
    if (runs.size() < 2)
        return std::nullopt;

    // The vector of runs is complete by now and does not grow while the threads hold references
    // into it.
    inRuns(runs.size(), runs.size(), [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            readRun(runs[i], end);
    });
    std::vector<Recording> recordings;
    for (Run& run : runs) {
        // One run that did not fit discards them all. This does not mean the data is broken:
        // decodeLibrary then reads it again from the start and decides.
        if (!run.read)
            return std::nullopt;
        std::move(run.entries.begin(), run.entries.end(), std::back_inserter(recordings));
    }
    return recordings;
}

// The id must stay the first member and no space may be added, or entryStartAfter finds no cuts
// and long files are read on one thread. Absent optional fields are left out rather than written
// as null.
void writeEntry(JsonWriter& out, const Recording& r)
{
    out.raw('{');
    out.key("id");
    out.string(uuidText(r.id));
    out.raw(',');
    out.key("kind");
    out.string(kRecordingKindText.valueOf(r.kind));
    out.raw(',');
    out.key("title");
    out.string(r.title);
    if (r.take) {
        out.raw(',');
        out.key("take");
        out.number(*r.take);
    }
    out.raw(',');
    out.key("date");
    out.number(secondsSince2001(r.date));
    const auto optionalNumber = [&](const char* key, const std::optional<double>& value) {
        if (value) {
            out.raw(',');
            out.key(key);
            out.number(*value);
        }
    };
    const auto optionalString = [&](const char* key, const std::optional<QString>& value) {
        if (value) {
            out.raw(',');
            out.key(key);
            out.string(*value);
        }
    };
    optionalNumber("duration", r.duration);
    optionalString("filePath", r.filePath);
    optionalNumber("bytes", r.bytes ? std::optional<double>(double(*r.bytes)) : std::nullopt);
    optionalString("person", r.person);
    // Written even when empty, because readEntry refuses an entry without it.
    out.raw(',');
    out.key("others");
    out.raw('[');
    for (qsizetype i = 0; i < r.others.size(); ++i) {
        if (i > 0)
            out.raw(',');
        out.string(r.others[i]);
    }
    out.raw(']');
    optionalString("temoinID", r.temoinID);
    optionalString("temoinServer", r.temoinServer);
    optionalNumber("expiresAt", r.expiresAt ? std::optional<double>(secondsSince2001(*r.expiresAt)) : std::nullopt);
    optionalString("text", r.text);
    // An empty track is written as [] and so stays distinct from no track at all; the notes below
    // follow the same rule.
    if (r.track) {
        out.raw(',');
        out.key("track");
        out.raw('[');
        bool first = true;
        for (const auto& point : *r.track) {
            out.raw(first ? "[" : ",[");
            first = false;
            out.number(point[0]);
            out.raw(',');
            out.number(point[1]);
            out.raw(']');
        }
        out.raw(']');
    }
    if (r.notes) {
        out.raw(',');
        out.key("notes");
        out.raw('[');
        for (std::size_t i = 0; i < r.notes->size(); ++i) {
            if (i > 0)
                out.raw(',');
            writeNote(out, (*r.notes)[i]);
        }
        out.raw(']');
    }
    if (r.bookmark)
        optionalString("bookmark", QString::fromLatin1(r.bookmark->toBase64()));
    out.raw('}');
}

} // namespace

// The encoder is a temporary, so nothing is reused and every entry kept for the file is encoded
// anew.
QByteArray encodeLibrary(const std::vector<Recording>& recordings) { return LibraryEncoder().encode(recordings); }

// Over the cap, entries are dropped from the front of the list, received ones first, and the order
// of the rest is kept. With 5 too many and 3 received, all 3 received go and then the first 2
// others.
std::vector<Recording> libraryFileEntries(const std::vector<Recording>& recordings)
{
    if (recordings.size() <= kLibraryFileCap)
        return recordings;
    const std::size_t excess = recordings.size() - kLibraryFileCap;
    const auto received = std::size_t(std::count_if(recordings.begin(), recordings.end(), [](const Recording& r) {
        return r.kind == Recording::Kind::Received;
    }));
    std::size_t dropReceived = std::min(excess, received);
    std::size_t dropMine = excess - dropReceived;
    std::vector<Recording> kept;
    kept.reserve(kLibraryFileCap);
    for (const Recording& r : recordings) {
        std::size_t& drop = r.kind == Recording::Kind::Received ? dropReceived : dropMine;
        if (drop > 0)
            --drop;
        else
            kept.push_back(r);
    }
    return kept;
}

// The texts are those of the last encode call, so they do not show changes made to the recordings
// since. The byte arrays are implicitly shared, not copied.
QHash<QUuid, QByteArray> LibraryEncoder::entryTexts() const
{
    QHash<QUuid, QByteArray> texts;
    texts.reserve(m_encoded.size());
    for (auto it = m_encoded.begin(); it != m_encoded.end(); ++it)
        texts.insert(it.key(), it->json);
    return texts;
}

QByteArray LibraryEncoder::encodeEntry(const Recording& recording)
{
    QByteArray json;
    JsonWriter out(json);
    writeEntry(out, recording);
    out.finish();
    return json;
}

QByteArray LibraryEncoder::encode(const std::vector<Recording>& recordings)
{
    // The shortened list holds exactly the cap, so this calls itself once at most.
    if (recordings.size() > kLibraryFileCap)
        return encode(libraryFileEntries(recordings));
    const std::size_t count = recordings.size();
    std::vector<Encoded> parts(count);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < count; ++i) {
        const Recording& r = recordings[i];
        // The cached part is moved out of the cache, so a second entry with the same id finds an
        // empty one and is encoded for itself. Comparing the whole entry, not its id, is what
        // notices an edit.
        parts[i] = m_encoded.take(r.id);
        if (parts[i].json.isEmpty() || !(parts[i].entry == r))
            changed.push_back(i);
    }
    // The first save of a run encodes every entry: on several threads.
    inRuns(changed.size(), std::min(kMaxRuns, changed.size() / kEntriesPerRun), [&](std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            Encoded& part = parts[changed[k]];
            // The entry is stored beside its text so that the next call can compare against
            // exactly what was encoded. Each index in the changed list occurs once, so no two
            // threads touch the same part.
            part.entry = recordings[changed[k]];
            const Recording& r = part.entry;
            JsonWriter out(part.json, 400 + (r.text ? r.text->size() * 3 / 2 : 0)
                                          + (r.track ? qsizetype(r.track->size()) * 24 : 0));
            writeEntry(out, r);
        }
    });

    // Two bytes for the brackets and one per entry for its comma, which is at most one byte more
    // than needed.
    qsizetype size = 2;
    for (const Encoded& part : parts)
        size += part.json.size() + 1;
    // The same buffer each time (once the last file is written and dropped),
    // its pages already there.
    m_data.resize(0);
    m_data.reserve(size);
    m_data.append('[');
    QHash<QUuid, Encoded> encoded;
    encoded.reserve(qsizetype(count));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            m_data.append(',');
        // The text is appended before the part is moved into the new cache on the next line. Where
        // ids repeat, the data holds every entry but the cache just the last.
        m_data.append(parts[i].json);
        encoded.insert(parts[i].entry.id, std::move(parts[i]));
    }
    m_data.append(']');
    // Replacing the cache forgets the entries that are no longer in the list.
    m_encoded = std::move(encoded);
    return m_data;
}

// All or nothing: one refused entry, or anything after the closing bracket, gives none. An empty
// array is a valid library and gives an empty list.
std::optional<std::vector<Recording>> decodeLibrary(const QByteArray& data)
{
    if (auto recordings = decodeInRuns(data))
        return recordings;
    // One run after the other: the file is read here whole, and fails where it should.
    JsonReader in(data);
    if (!in.consume('['))
        return std::nullopt;
    std::vector<Recording> recordings;
    bool first = true;
    while (in.nextElement(first)) {
        auto entry = readEntry(in);
        if (!entry)
            return std::nullopt;
        recordings.push_back(std::move(*entry));
    }
    if (in.failed() || !in.atEnd())
        return std::nullopt;
    return recordings;
}

// For [A, bad, C], where bad is sound JSON but no recording, this gives A and C with complete
// false. Data that does not open with a bracket gives no entries, also with complete false.
LibraryReading readLibrary(const QByteArray& data)
{
    if (auto whole = decodeLibrary(data))
        return {std::move(*whole), true};
    // Entry by entry: one that does not decode is stepped over as a plain JSON
    // value; where even that fails, the rest of the file is lost.
    LibraryReading reading;
    reading.complete = false;
    const char* const end = data.constData() + data.size();
    JsonReader open(data);
    if (!open.consume('['))
        return reading;
    const char* at = open.position();
    for (bool first = true;; first = false) {
        JsonReader separator(at, end);
        // Stops at the closing bracket, or where the comma between two elements is missing; the
        // entries found so far are kept.
        if (separator.peek(']') || (!first && !separator.consume(',')))
            break;
        const char* const element = separator.position();
        // Each attempt gets a fresh reader, as a failed one cannot go on. The skipper below starts
        // again from the same element, wherever the entry reader gave up.
        JsonReader entryReader(element, end);
        if (auto entry = readEntry(entryReader)) {
            reading.entries.push_back(std::move(*entry));
            at = entryReader.position();
            continue;
        }
        JsonReader skipper(element, end);
        if (!skipper.skipValue())
            break;
        at = skipper.position();
    }
    return reading;
}

} // namespace lisorel
