#pragma once

#include <QColor>
#include <QWidget>

// A layer over a whole window that dims what lies below it and keeps every
// click, touch, wheel turn and window shortcut away from it while it is up.
// The alert and the action sheet are built on it; only their own controls,
// its children, answer.
class ModalBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit ModalBackdrop(int dimAlpha, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    QColor m_dim;
};
