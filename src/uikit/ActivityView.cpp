/*
 * Lays a spinner and a waiting text over the widgets of the layout form. The form is set up first
 * because both added views are placed from the frame it leaves. The spinner is started by show()
 * and by the widget's show event, and stopped by disMiss() and the hide event. The timer armed in
 * show() ends in disMiss().
 */
#include "uikit/ActivityView.h"

#include "platform/views/ActivityIndicatorView.h"
#include "platform/views/View.h"
#include "platform/windows/Nib.h"
#include "ui_ActivityView.h"
#include "uikit/Hierarchy.h"

#include <QLabel>

namespace {

const double kAutoDismissSeconds = 2.0;

// Registered when this unit is linked in; ActivityView::registerNib() does
// the same on request.
const bool kRegistered = [] {
    ActivityView::registerNib();
    return true;
}();

}  // namespace

void ActivityView::registerNib()
{
    // Each load builds a fresh overlay without a parent; the owner passed by the loader is not
    // used.
    Nib::registerNib(QStringLiteral("ActivityView"), [](QObject*) { return QList<QObject*>{new ActivityView()}; });
}

ActivityView::ActivityView(QWidget* parent)
    : QWidget(parent)
{
    Ui::ActivityView form;
    form.setupUi(this);
    // The form's geometry is the overlay's frame.
    View::setFrame(this, QRectF(QPointF(0, 0), QSizeF(size())));

    const QRectF own = View::frame(this);
    m_activityView = new ActivityIndicatorView(ActivityIndicatorView::Style::WhiteLarge);
    m_activityView->setHidesWhenStopped(true);
    // The frame starts at (0, 0), so its center is also the middle in the overlay's own
    // coordinates. At a width of 320 the center is 160 and the 80-point spinner runs from 120 to
    // 200.
    View::setFrame(m_activityView, QRectF(View::center(this).x() - 40, 100, 80, 80));

    m_label = new QLabel(QStringLiteral("载入中，请稍候..."));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setAutoFillBackground(false);
    View::setBackgroundColor(m_label, Qt::transparent);
    const QRectF spinner = View::frame(m_activityView);
    View::setFrame(m_label, QRectF(0, spinner.y() + spinner.height() + 5, own.width(), 21));

    View::addSubview(this, m_activityView);
    View::addSubview(this, m_label);
}

ActivityView::~ActivityView() = default;

// Hides QWidget::show(), which is not virtual: a call through a QWidget pointer reaches Qt's
// version and arms no timer.
void ActivityView::show()
{
    Hierarchy::bringToFront(m_activityView);
    m_activityView->startAnimating();
    // An earlier timer keeps running, as on the phone: its disMiss() is harmless.
    m_autoDisMiss = Timer::scheduledTimer(kAutoDismissSeconds, this, [this](Timer*) { disMiss(); });
}

void ActivityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_activityView->startAnimating();
}

void ActivityView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_activityView->stopAnimating();
}

void ActivityView::disMiss()
{
    m_activityView->stopAnimating();
    if (View::superview(this))
        View::removeFromSuperview(this);
}
