#pragma once

#include "derush/derushnote.h"
#include "derush/derushtext.h"

#include <QString>

class QIODevice;

namespace lisorel {

// The three files the notes of a take leave in. Each writes its whole content, as
// UTF-8, to `device` and tells whether every byte was written. The notes are
// written in time order (sortNotesByTime) whatever their order here.

// The text report to read: "Dérushage — <title>", then one line per note and the
// text read at it; LF line ends.
bool exportText(QIODevice& device, const DerushNotes& notes, const QString& title, const ReadTextLookups& lookups);
// The spreadsheet table: byte-order mark, ten quoted fields per row separated by
// semicolons, CR LF line ends.
bool exportCSV(QIODevice& device, const DerushNotes& notes, const ReadTextLookups& lookups);
// The marker list of the timed notes, CMX 3600 at 25 frames per second,
// non-drop-frame; LF line ends, no byte-order mark.
bool exportEDL(QIODevice& device, const DerushNotes& notes, const QString& title, const ReadTextLookups& lookups);

// Frames per second of the exported timecodes.
constexpr int kExportFps = 25;

enum class ExportFormat { text, csv, edl };
QString exportExtension(ExportFormat format);
bool writeExport(QIODevice& device, ExportFormat format, const DerushNotes& notes, const QString& title,
                 const ReadTextLookups& lookups);

} // namespace lisorel

namespace lisorel {

// The name proposed in the save dialog: the cleaned title ("Dérushage" for an
// empty one, at most 40 characters and 120 UTF-8 bytes), " — notes." and the
// format's extension.
QString exportFileName(const QString& recordingTitle, ExportFormat format);

} // namespace lisorel
