#pragma once

#include "script/rtf.h"
#include "script/scriptstore.h"
#include "support/testservices.h"
#include "support/testsupport.h"
#include "testapplication.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

// Types `text` into `widget` as key presses (QTest's own typing knows only ASCII).
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// A store in its own folder with time driven by the test.
class StoreFixture : public ::testing::Test {
protected:
    StoreFixture() { reopen(); }

    // A new store on the same folder, as after a restart.
    void reopen()
    {
        store.reset();
        store = std::make_unique<lisorel::ScriptStore>(services, folder.path());
    }
    // A stored script with that title and plain text, first and selected.
    lisorel::ScriptDocument addScript(const QString& title, const QString& text)
    {
        lisorel::ScriptDocument doc = store->create(title);
        doc.rtfData = lisorel::rtfData(lisorel::AttributedText::plain(text));
        store->saveNow(doc);
        return *store->script(doc.id);
    }
    QString storedText(const QUuid& id) const
    {
        return lisorel::attributedFromRTF(lisorel::test::readFile(store->rtfPath(id))).string();
    }

    lisorel::test::TempFolder folder;
    lisorel::test::TestServices services;
    lisorel::ManualClock& clock = services.clock;
    lisorel::ManualScheduler& scheduler = services.scheduler;
    std::unique_ptr<lisorel::ScriptStore> store;
};
