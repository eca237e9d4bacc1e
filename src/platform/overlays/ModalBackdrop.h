#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointer>
#include <QWidget>

// A layer over a whole window that dims what lies below it and keeps every
// click, touch, wheel turn and window shortcut away from it while it is up.
// The alert and the action sheet are built on it; only their own controls,
// its children, answer.
class ModalBackdrop : public QWidget {
    Q_OBJECT
public:
    explicit ModalBackdrop(int dimAlpha, QWidget* parent = nullptr);
    ~ModalBackdrop() override;

    // The application's font at `pixels` points.
    static QFont sizedFont(int pixels, bool bold);

protected:
    // Whether the layer has been put up and not yet taken down.
    bool isUp() const;
    void markUp();
    void markDown();
    // Keeps the widget that has the keyboard focus before the layer takes it,
    // and gives the focus back to it (when it is still shown) once the layer
    // has gone, so that typing goes on where it was. The focus comes back as
    // from a closed popup: a field does not take it for the user's going
    // into it.
    void rememberFocus();
    void restoreFocus();
    // The layers of kind T that are up, oldest first.
    template <typename T> static QList<T*> layersUp();

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

private:
    static QList<ModalBackdrop*>& up();

    QColor m_dim;
    QPointer<QWidget> m_previousFocus;
};

template <typename T> QList<T*> ModalBackdrop::layersUp()
{
    QList<T*> result;
    for (ModalBackdrop* layer : up())
        if (auto* t = qobject_cast<T*>(layer))
            result.append(t);
    return result;
}
