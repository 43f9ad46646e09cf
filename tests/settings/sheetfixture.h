#pragma once

#include "base/defaults.h"
#include "base/manualtime.h"
#include "engine/displaysleep.h"
#include "engine/fakecamerapreviewmodel.h"
#include "engine/fakeframeclock.h"
#include "engine/prompterengine.h"
#include "script/scriptdocument.h"
#include "settings/ui/settingsview.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QJsonDocument>

#include <memory>

namespace lisorel::test {

// A real reading engine on manual time whose defaults live in a file of a
// temporary folder, and the settings sheet over it.
struct SheetFixture {
    TempFolder folder;
    ManualClock clock;
    ManualScheduler scheduler{&clock};
    std::unique_ptr<FileDefaults> defaults = std::make_unique<FileDefaults>(folder.file(QStringLiteral("defaults.json")));
    DisplaySleepInhibitor displaySleep;
    std::unique_ptr<PrompterEngine> engine;
    int voiceToggles = 0;
    int highlightToggles = 0;

    SheetFixture() { engine = makeEngine(); }

    std::unique_ptr<PrompterEngine> makeEngine()
    {
        PrompterEngine::Services services;
        services.clock = &clock;
        services.scheduler = &scheduler;
        services.defaults = defaults.get();
        services.displaySleep = &displaySleep;
        services.makeFrameClock = [] { return std::make_unique<FakeFrameClock>(); };
        services.makeCamera = [] { return std::make_unique<FakeCameraPreviewModel>(); };
        return std::make_unique<PrompterEngine>(services);
    }

    void load(const QString& text)
    {
        engine->load(ScriptDocument::make(QStringLiteral("Essai"), clock.now()), text);
    }

    // The reading screen's toggles: the voice one turns voice following on and
    // off, the highlight one only counts.
    SettingsActions actions()
    {
        return {[this] {
                    ++voiceToggles;
                    engine->setVoiceOn(!engine->voiceOn());
                },
                [this] { ++highlightToggles; }, [] {}};
    }

    std::unique_ptr<SettingsView> sheet(SettingsTab tab)
    {
        auto view = std::make_unique<SettingsView>(*engine, *defaults, actions(), tab);
        view->show();
        QApplication::processEvents();
        return view;
    }

    // What a new process would read from the file.
    QJsonValue stored(const QString& key) const
    {
        const QJsonObject all = QJsonDocument::fromJson(readFile(defaults->path())).object();
        return all.value(key);
    }
};

} // namespace lisorel::test
