#pragma once

#include "engine/camerapreviewmodel.h"
#include "engine/promptersettings.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;

namespace lisorel {

class PrompterEngine;

// The recording panel of the reading screen's settings: the three qualities
// with the camera format each records and its size estimate, locked while a
// take is filmed. The choice is the engine's `recordingQuality`.
class RecordingSettingsView : public QWidget {
    Q_OBJECT
public:
    explicit RecordingSettingsView(PrompterEngine& engine, QWidget* parent = nullptr);
    RecordingSettingsView(PrompterSettings& settings, CameraPreviewModel& camera, QWidget* parent = nullptr);

    QAbstractButton* qualityButton(RecordingQuality quality) const;
    QLabel* cameraNote() const { return m_cameraNote; }
    QLabel* lockNote() const { return m_lockNote; }

    static QString noCameraNote() { return QStringLiteral("Aucune caméra détectée."); }
    static QString lockNoteText() { return QStringLiteral("Arrête l'enregistrement en cours pour changer ces réglages."); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();

    PrompterSettings& m_settings;
    CameraPreviewModel& m_camera;
    QWidget* m_list = nullptr;
    std::vector<QAbstractButton*> m_rows;
    QLabel* m_cameraNote = nullptr;
    QLabel* m_lockNote = nullptr;
};

} // namespace lisorel
