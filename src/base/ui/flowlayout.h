#pragma once

#include <QLayout>
#include <QList>

namespace lisorel {

// Lays its widgets out in a line and wraps them onto further lines when the
// width runs out. Trailing widgets stay together at the right end of their line
// (a flexible space before them), so a narrow column keeps every control in view.
class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addWidget(QWidget* widget, bool trailing);
    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    struct Entry {
        QLayoutItem* item;
        bool trailing;
    };
    int arrange(const QRect& rect, bool apply) const;

    QList<Entry> m_items;
    int m_spacing;
};

} // namespace lisorel
