/*
 * Connects the témoin service to the recordings views through callbacks and a signal, so that
 * those views need not create its widgets themselves.
 */
#include "recording/ui/temoinactions.h"

#include "recording/ui/addtemoindialog.h"
#include "recording/ui/recordingssection.h"
#include "recording/ui/temoinblockview.h"

namespace lisorel {

void addTemoinActions(RecordingActions& actions, Services services, TemoinApi& api)
{
    actions.deletion = &api;
    actions.temoinIDFromLink = [](const QString& link) { return TemoinApi::parseID(link); };
    // The block's callback keeps this copy, so a later change to actions.windows does not reach
    // it.
    const WindowOpener windows = actions.windows;
    actions.temoinBlock = [services, &api, windows](RecordingDetailModel& sheet, QWidget* parent) -> QWidget* {
        return new TemoinBlockView(services, api, sheet, windows, parent);
    };
}

void offerAddingTemoins(RecordingsSection& section, Services services, TemoinApi& api, RecordingsStore& store,
                        QWidget* window)
{
    section.setAddLinkVisible(true);
    // The connection ends with the window; the service and the store are held by reference and
    // must last as long.
    QObject::connect(&section, &RecordingsSection::addLinkRequested, window, [services, &api, &store, window] {
        auto* sheet = new AddTemoinDialog(services, api, store, window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    });
}

} // namespace lisorel
