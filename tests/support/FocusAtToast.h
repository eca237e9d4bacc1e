#pragma once

#include "platform/overlays/Toast.h"

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Records which widget had the keyboard focus at the moment each toast came
// on screen, for as long as it lives: a check that moves the focus has to
// have done so before its toast shows.
class FocusAtToast : public QObject {
public:
    FocusAtToast() { qApp->installEventFilter(this); }
    ~FocusAtToast() override { qApp->removeEventFilter(this); }

    // The focus widget when the last toast showed; nullptr when none showed.
    QWidget* last() const { return m_focus.isEmpty() ? nullptr : m_focus.last().data(); }
    int count() const { return int(m_focus.size()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<Toast*>(watched))
            m_focus.append(QApplication::focusWidget());
        return false;
    }

private:
    QList<QPointer<QWidget>> m_focus;
};
