/*
 * Offers the recording qualities as painted rows and tells what the camera can deliver. The rows
 * store no selection: each one reads the chosen quality from the settings and its format from the
 * camera model while it paints. A click only writes to the settings, whose change signal then
 * leads to refresh(), which repaints the rows and renews the notes. Camera and recording changes,
 * and each showing of the panel, go through the same refresh().
 */
#include "recording/ui/recordingsettingsview.h"

#include "base/ui/colors.h"
#include "base/ui/labels.h"
#include "engine/prompterengine.h"
#include "recording/cameraformat.h"
#include "recording/recordingquality.h"
#include "recording/ui/viewstyle.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace lisorel {

namespace {

// One quality: its mark, label, the format it records and its estimate, on a
// rounded plate that the selection tints.
class QualityRow : public QAbstractButton {
public:
    // Settings and camera are kept by reference, so both must outlive the row.
    QualityRow(RecordingQuality quality, PrompterSettings& settings, CameraPreviewModel& camera, QWidget* parent)
        : QAbstractButton(parent), m_quality(quality), m_settings(settings), m_camera(camera)
    {
        setCursor(Qt::PointingHandCursor);
        setText(kRecordingQualityLabel.text(quality));
        setAccessibleName(text());
        // The font at construction sets this floor, which keeps a tight layout from squeezing the
        // two text lines.
        setMinimumHeight(sizeHint().height());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics body(font());
        const QFontMetrics callout(textStyleFont(TextStyle::Callout, font()));
        // 16 is the margin above and below together and 2 the gap between the lines: heights of 17
        // and 15 give 50.
        return {320, 16 + body.height() + 2 + callout.height()};
    }

    bool selected() const { return m_settings.recordingQuality() == m_quality; }
    QString resolution() const
    {
        // A quality for which the camera model has no format shows a dash, so the row keeps its
        // second line.
        const auto size = m_camera.cameraResolution(m_quality);
        return size ? resolutionText(*size) : QStringLiteral("—");
    }
    QString estimate() const
    {
        return QStringLiteral("≈ ") + QString::number(kRecordingQualityEstimate.valueOf(m_quality))
            + QStringLiteral(" Mo / min");
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const QColor secondary = secondaryColor(palette());
        const bool on = selected();
        const QColor fill = on ? withAlpha(accent, 0.15) : withAlpha(QColor(128, 128, 128), 0.10);
        // The outline is 1.5 wide and centred on the edge of the plate, so an inset of half that
        // keeps it inside the widget.
        const QRectF plate = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
        p.setPen(on ? QPen(accent, 1.5) : Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(plate, 10, 10);
        // Opacity acts only on what is drawn after it: a locked row fades its mark and texts while
        // the plate keeps its strength.
        if (!isEnabled())
            p.setOpacity(0.5);

        // The mark: a filled circle with a tick, or an empty ring.
        const double mark = QFontMetrics(textStyleFont(TextStyle::Title3, font())).height() * 0.9;
        const QRectF circle(12, (height() - mark) / 2, mark, mark);
        if (on) {
            p.setPen(Qt::NoPen);
            p.setBrush(accent);
            p.drawEllipse(circle);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            const QPointF c = circle.center();
            const double r = mark / 2;
            // The y axis points down, so the middle point is the low one. With a mark of 20, r is
            // 10 and the tick runs from (-4.5, 0) over (-1, 3.5) to (4.5, -3.5) around the centre.
            p.drawPolyline(QPolygonF{{c.x() - r * 0.45, c.y()}, {c.x() - r * 0.1, c.y() + r * 0.35},
                                     {c.x() + r * 0.45, c.y() - r * 0.35}});
        } else {
            p.setPen(QPen(secondary, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(circle.adjusted(1, 1, -1, -1));
        }

        const double left = circle.right() + 12;
        QFont label = font();
        label.setWeight(QFont::DemiBold);
        QFont callout = textStyleFont(TextStyle::Callout, font());
        // Only the family is replaced, so the size of the callout style stays while the digits get
        // equal widths.
        callout.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
        const QFontMetrics labelMetrics(label);
        const QFontMetrics calloutMetrics(callout);
        // Both lines are centred as one block. drawText() takes a baseline, hence the ascent added
        // to each line's top below.
        const double top = (height() - labelMetrics.height() - 2 - calloutMetrics.height()) / 2;
        p.setFont(label);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QPointF(left, top + labelMetrics.ascent()), text());
        p.setFont(callout);
        p.setPen(secondary);
        p.drawText(QPointF(left, top + labelMetrics.height() + 2 + calloutMetrics.ascent()), resolution());
        const QString right = estimate();
        // Right-aligned by its measured width and centred by ascent and descent: at height 50 with
        // 12 and 4 the baseline is 29, so the text spans 17 to 33.
        p.drawText(QPointF(width() - 12 - calloutMetrics.horizontalAdvance(right),
                           (height() + calloutMetrics.ascent() - calloutMetrics.descent()) / 2),
                   right);
    }

private:
    RecordingQuality m_quality;
    PrompterSettings& m_settings;
    CameraPreviewModel& m_camera;
};

} // namespace

RecordingSettingsView::RecordingSettingsView(PrompterEngine& engine, QWidget* parent)
    : RecordingSettingsView(engine.settings(), engine.camera(), parent)
{
}

RecordingSettingsView::RecordingSettingsView(PrompterSettings& settings, CameraPreviewModel& camera, QWidget* parent)
    : QWidget(parent), m_settings(settings), m_camera(camera)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    m_list = new QWidget(this);
    auto* list = new QVBoxLayout(m_list);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(8);
    // m_rows is filled in the order of the label table, and qualityButton() depends on the two
    // sharing their indexes.
    for (const auto& [quality, label] : kRecordingQualityLabel.rows()) {
        auto* row = new QualityRow(quality, m_settings, m_camera, m_list);
        row->setObjectName(QStringLiteral("quality-") + kRecordingQualityText.text(quality));
        // The init-capture copies the structured binding, which a C++17 lambda cannot capture by
        // name. The row is not touched here; it changes its look once the settings report the new
        // quality.
        connect(row, &QAbstractButton::clicked, this, [this, quality = quality] { m_settings.setRecordingQuality(quality); });
        list->addWidget(row);
        m_rows.push_back(row);
    }
    layout->addWidget(m_list);

    m_cameraNote = styledLabel(QString(), TextStyle::Footnote, this, true);
    layout->addWidget(m_cameraNote);
    auto* hint = styledLabel(
        QStringLiteral("Le nom et le dossier de la vidéo te sont demandés à l'arrêt (touche R). Son : micro de "
                       "l'ordinateur."),
        TextStyle::Footnote, this, true);
    setSecondaryText(hint);
    layout->addWidget(hint);
    m_lockNote = styledLabel(lockNoteText(), TextStyle::Footnote, this, true);
    setTextColor(m_lockNote, AppColors::orange());
    layout->addWidget(m_lockNote);
    layout->addStretch();

    connect(&m_settings, &PrompterSettings::recordingQualityChanged, this, &RecordingSettingsView::refresh);
    connect(&m_camera, &CameraPreviewModel::isRecordingChanged, this, &RecordingSettingsView::refresh);
    connect(&m_camera, &CameraPreviewModel::stateChanged, this, &RecordingSettingsView::refresh);
    // The camera note has no text yet and the lock note must be hidden unless a take is running,
    // so the first state is set by hand.
    refresh();
}

// Finds the row by its position in the label table; a quality that the table lacks gives nullptr.
QAbstractButton* RecordingSettingsView::qualityButton(RecordingQuality quality) const
{
    for (std::size_t i = 0; i < kRecordingQualityLabel.rows().size(); ++i) {
        if (kRecordingQualityLabel.rows()[i].first == quality)
            return m_rows[i];
    }
    return nullptr;
}

void RecordingSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    refresh(); // the camera may have come or gone meanwhile
}

void RecordingSettingsView::refresh()
{
    const bool recording = m_camera.isRecording();
    // Disabling the container disables all rows with it, which blocks their clicks and makes them
    // paint faded.
    m_list->setEnabled(!recording);
    m_lockNote->setVisible(recording);
    const auto tallest = m_camera.cameraMaxResolution();
    if (tallest) {
        m_cameraNote->setText(QStringLiteral("Ta caméra fournit au maximum ") + resolutionText(*tallest)
                              + QLatin1Char('.'));
        setSecondaryText(m_cameraNote);
    } else {
        m_cameraNote->setText(noCameraNote());
        // Both branches set a colour because the label is reused: the red would otherwise stay
        // after a camera is plugged in.
        setTextColor(m_cameraNote, AppColors::red());
    }
    for (QAbstractButton* row : m_rows) {
        // The cast holds because the constructor puts nothing but QualityRow objects into m_rows.
        const auto* quality = static_cast<QualityRow*>(row);
        // The format and the estimate are only painted, so assistive tools learn them from this
        // description.
        row->setAccessibleDescription(quality->resolution() + QStringLiteral(" · ") + quality->estimate());
        // All rows repaint, since a new choice alters both the row that loses the mark and the one
        // that gains it.
        row->update();
    }
}

} // namespace lisorel
