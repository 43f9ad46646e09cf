#pragma once

#include "base/defaults.h"
#include "engine/prompterengine.h"
#include "script/scriptdocument.h"
#include "settings/ui/settingsview.h"
#include "support/enginetestservices.h"
#include "support/prompterenginetestaccess.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QJsonDocument>

#include <memory>

namespace lisorel::test {

// A real reading engine on manual time whose defaults live in a file of a
// temporary folder, and the settings sheet over it.
struct SheetFixture {
    TempFolder folder;
    EngineTestServices services;
    std::unique_ptr<FileDefaults> defaults = std::make_unique<FileDefaults>(folder.file(QStringLiteral("defaults.json")));
    std::unique_ptr<PrompterEngine> engine;
    int voiceToggles = 0;
    int highlightToggles = 0;

    SheetFixture() { engine = makeEngine(); }

    std::unique_ptr<PrompterEngine> makeEngine()
    {
        return std::make_unique<PrompterEngine>(Services{services.clock, services.scheduler, *defaults},
                                                services.collaborators());
    }

    void load(const QString& text)
    {
        engine->load(ScriptDocument::make(QStringLiteral("Essai"), services.clock.now()), text);
    }

    // The reading screen's toggles: the voice one turns voice following on and
    // off, the highlight one only counts.
    SettingsActions actions()
    {
        return {[this] {
                    ++voiceToggles;
                    PrompterEngineTestAccess::setVoiceOn(*engine, !engine->voiceOn());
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
