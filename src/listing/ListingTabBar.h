#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class Button;
class TevrinModel;

// The listing's bottom bar and the screens it hosts: the market listing,
// the publishing form and the account screens are shown one at a time in
// the listing's view, and the bar stays reachable over them. Each tab is a
// picture button with a title button under it; both show the tab selected.
class ListingTabBar {
public:
    struct Tab {
        Button* icon;
        Button* title;
        // The tab's picture; "<picture>_on" when selected.
        const char* picture;
    };

    // `host` is the listing's view, `bar` the bar's own view in it.
    ListingTabBar(QWidget* host, QWidget* bar, const QList<Tab>& tabs);

    // The pictures of the tabs and the colour of a selected title.
    void dress();
    // Shows the tab whose picture button is `icon` as the selected one.
    void select(Button* icon);
    // Brings the bar in front of the hosted screens (when it is shown).
    void keepInFront();
    // Runs the screen's loading and puts it into the host's view.
    void showHosted(TevrinModel* screen);
    // Takes a hosted screen's view away, when it has one.
    static void removeHosted(TevrinModel* screen);

private:
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_bar;
    QList<Tab> m_tabs;
};
