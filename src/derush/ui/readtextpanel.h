#pragma once

#include "base/ui/roundedpanel.h"

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

namespace lisorel {

class DerushText;
class DerushViewModel;

// One sentence of the read text: lit while it is being read, dimmed when the take
// never reached it; a click plays from just before it.
class SentenceRow final : public QLabel {
    Q_OBJECT
public:
    SentenceRow(int sentenceID, const QString& text, bool reached, QWidget* parent);
    int sentenceID() const { return m_id; }
    bool isLit() const { return m_lit; }
    void setLit(bool lit);

signals:
    void clicked(int sentenceID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int m_id;
    bool m_lit = false;
};

// The middle column: the text read during the take, in sentences, following the
// playback.
class ReadTextPanel final : public RoundedPanel {
    Q_OBJECT
public:
    explicit ReadTextPanel(DerushViewModel& model, QWidget* parent = nullptr);

    const std::vector<SentenceRow*>& rows() const { return m_rows; }
    QScrollArea* scrollArea() const { return m_scroll; }
    // The scroll position the running animation goes to, or the current one.
    int scrollTarget() const;

private:
    void rebuild();
    void light(std::optional<int> id);

    DerushViewModel& m_model;
    QCheckBox* m_follow;
    QScrollArea* m_scroll;
    QWidget* m_content;
    QVBoxLayout* m_layout;
    std::vector<SentenceRow*> m_rows;
    std::shared_ptr<const DerushText> m_builtFor;
    std::optional<int> m_lit;
    QPropertyAnimation* m_animation;
};

} // namespace lisorel
