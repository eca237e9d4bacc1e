#include "listing/ListingTabBar.h"

#include "platform/views/Button.h"
#include "platform/views/View.h"
#include "shell/TevrinModel.h"
#include "uikit/Hierarchy.h"
#include "uikit/Images.h"
#include "uikit/NSUtil.h"

ListingTabBar::ListingTabBar(QWidget* host, QWidget* bar, const QList<Tab>& tabs)
    : m_host(host)
    , m_bar(bar)
    , m_tabs(tabs)
{
}

void ListingTabBar::dress()
{
    for (const Tab& t : std::as_const(m_tabs)) {
        t.icon->setImage(Images::named(QString::fromLatin1(t.picture)), Button::State::Normal);
        t.icon->setImage(Images::named(QString::fromLatin1(t.picture) + QStringLiteral("_on")),
                         Button::State::Selected);
    }
    for (const Tab& t : std::as_const(m_tabs)) {
        t.title->setSelectedTitleColor(NSUtil::click());
        // The caption taps as its tab does and is part of it: Tab and a
        // screen reader meet each tab once.
        t.title->setFocusPolicy(Qt::NoFocus);
        t.title->setFocusProxy(t.icon);
    }
}

void ListingTabBar::select(Button* icon)
{
    for (const Tab& t : std::as_const(m_tabs)) {
        t.icon->setSelected(t.icon == icon);
        t.title->setSelected(t.icon == icon);
    }
}

void ListingTabBar::keepInFront()
{
    // The hosted screens fill the view; the bar stays reachable over them.
    if (m_bar && View::superview(m_bar) == m_host.data())
        Hierarchy::bringToFront(m_bar);
}

void ListingTabBar::showHosted(TevrinModel* screen)
{
    if (!screen)
        return;
    screen->runSetUp();
    View::addSubview(m_host, screen->view());
}

void ListingTabBar::removeHosted(TevrinModel* screen)
{
    if (screen && screen->isViewLoaded())
        View::removeFromSuperview(screen->view());
}
