#pragma once

#include "engine/displaysleep.h"
#include "engine/prompterengine.h"
#include "engine/savedestination.h"
#include "support/fakecamerapreviewmodel.h"
#include "support/fakeframeclock.h"
#include "support/prompterenginetestaccess.h"
#include "support/testservices.h"

#include <memory>
#include <vector>
#include <optional>

namespace lisorel {
namespace test {

// A reading engine's surroundings for tests and benchmarks: manual time and
// in-memory defaults, a frame clock that ticks when told, a fake camera and a
// display-sleep inhibitor of its own.
struct EngineTestServices : TestServices {
    DisplaySleepInhibitor displaySleep;
    // The frame clock of the engine's last start, and the window it was to keep pace with.
    FakeFrameClock* frames = nullptr;
    QWindow* frameWindow = nullptr;
    // The save dialogue of the engines made from here (none: the default).
    std::shared_ptr<SaveDialogs> saveDialogs;
    // Takes saved after their engine went.
    std::vector<FinishedTake> orphanTakes;
    // The takes of every engine made from here that are not over.
    OpenTakes openTakes;

    // `geometry` stands in for the text layout when given.
    PrompterEngine::Collaborators collaborators(const TextGeometry* geometry = nullptr)
    {
        PrompterEngine::Collaborators parts;
        parts.geometry = geometry;
        parts.displaySleep = &displaySleep;
        parts.makeFrameClock = [this](QWindow* window) {
            auto frameClock = std::make_unique<FakeFrameClock>();
            frames = frameClock.get();
            frameWindow = window;
            return frameClock;
        };
        parts.makeCamera = [] { return std::make_unique<FakeCameraPreviewModel>(); };
        parts.saveDialogs = saveDialogs;
        parts.keepOrphanTake = [this](const FinishedTake& take) { orphanTakes.push_back(take); };
        parts.openTakes = &openTakes;
        return parts;
    }

    std::unique_ptr<PrompterEngine> makeEngine(const TextGeometry* geometry = nullptr)
    {
        return std::make_unique<PrompterEngine>(services(), collaborators(geometry));
    }
};

} // namespace test
} // namespace lisorel
