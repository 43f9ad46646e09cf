#pragma once

#include <QWidget>

namespace lisorel {

class DerushViewModel;

// The bar under the player that shows the passages to cut along the movie, the
// open cut and the playhead; a click goes to that moment.
class CutBar final : public QWidget {
    Q_OBJECT
public:
    explicit CutBar(DerushViewModel& model, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {420, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    double x(double seconds) const;

    DerushViewModel& m_model;
};

} // namespace lisorel
