/*
 * Runs the recordings inside the assembled application instead of view by view. The windows list
 * the application's single store, so an entry added there must show up in each of them, and a
 * click on a row must open the sheet of that entry. The other tests cover the cameras handed out
 * to engines and the wait for pending writes on quitting.
 */
#include "app/testapplication.h"
#include "app/ui/mainwindow.h"
#include "app/ui/scriptlistview.h"
#include "recording/cameramodel.h"
#include "recording/ui/recordingdetailview.h"
#include "recording/ui/recordingssection.h"
#include "support/testservices.h"
#include "support/testsupport.h"

#include <QListView>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QTest>

#include <gtest/gtest.h>

using namespace lisorel;

namespace {

class RecordingsInApp : public ::testing::Test {
protected:
    // Members are built in the order of their declaration, so services and folder are ready when
    // the application receives them.
    RecordingsInApp() : application(services, folder.path()) {}
    test::TestServices services;
    test::TempFolder folder;
    test::TestApplication application;
};

} // namespace

TEST_F(RecordingsInApp, EveryMainWindowListsTheOneLibraryAndARowOpensItsSheet)
{
    MainWindow first(services, application);
    MainWindow second(services, application);
    first.show();
    auto* section = first.scriptList()->findChild<RecordingsSection*>();
    ASSERT_TRUE(section);
    ASSERT_TRUE(second.scriptList()->findChild<RecordingsSection*>());
    EXPECT_EQ(application.recordings().libraryFile(), RecordingsStore::defaultLibraryFile());

    application.recordings().addTemoin("0123456789abcdef0123456789abcdef", std::nullopt, std::nullopt, "Zoé", "Titre",
                                       false);
    // The second window was neither shown nor told anything; its row comes from the shared store.
    EXPECT_EQ(second.scriptList()->findChild<RecordingsSection*>()->model().rowCount(), 1);
    const QRect row = section->list()->visualRect(section->model().index(0));
    // Item views receive the mouse on their viewport, and visualRect uses the viewport's
    // coordinates.
    QTest::mouseClick(section->list()->viewport(), Qt::LeftButton, {}, row.center());
    auto* sheet = first.findChild<RecordingDetailView*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->model().recordingID(), application.recordings().items().front().id);
}

TEST_F(RecordingsInApp, EachEngineGetsItsOwnCameraOverTheOneCameraOfTheComputer)
{
    auto one = application.makeCamera();
    auto two = application.makeCamera();
    ASSERT_TRUE(dynamic_cast<CameraModel*>(one.get()));
    EXPECT_NE(one.get(), two.get());
    // Unavailable can be expected only where the computer has no camera; elsewhere this part is
    // passed over.
    if (QMediaDevices::videoInputs().isEmpty()) {
        one->acquire();
        EXPECT_EQ(one->state(), CameraPreviewModel::State::Unavailable);
        one->release();
    }
}

TEST_F(RecordingsInApp, QuittingWaitsForTheLibrarysLastWrite)
{
    RecordingsStore& store = application.recordings();
    // 60 texts of 50,000 characters make 3 million, so the first write is probably still running
    // when the next change arrives.
    std::vector<Recording> large(60);
    for (Recording& r : large) {
        r.id = QUuid::createUuid();
        r.date = services.clock.now();
        r.text = QString(50'000, QLatin1Char('x'));
    }
    store.setItems(large);
    store.save();
    store.addTemoin("0123456789abcdef0123456789abcdef", std::nullopt, std::nullopt, "Zoé", "Titre", false);
    application.prepareToQuit();
    // Read straight after prepareToQuit, without an event loop: the file must already hold the
    // témoin added last.
    EXPECT_EQ(test::readFile(store.libraryFile()), encodeLibrary(store.items()));
}
