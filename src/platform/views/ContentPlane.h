#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// A view whose direct children lie on a content plane that may be shown
// shifted (ScrollView). View::frame and View::setFrame go through it, so that
// a subview's frame is its place on the plane whatever the shift; View needs
// no more of the scroll view than this.
class ContentPlane : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    // Where a direct child lies on the content plane.
    virtual QPoint contentPosition(const QWidget* child) const = 0;
    // Gives a direct child a rectangle of the content plane.
    virtual void setContentGeometry(QWidget* child, const QRect& contentRect) = 0;
};
