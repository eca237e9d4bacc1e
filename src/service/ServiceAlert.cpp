/*
 * Holds one process-wide presenter and passes alerts to it, or logs the title when none is set.
 */
#include "service/ServiceAlert.h"

#include "service/ServiceLog.h"

namespace {
ServiceAlert::Presenter& presenter()
{
    // Built on first use, so setPresenter() works however early it is called.
    static ServiceAlert::Presenter p;
    return p;
}
}  // namespace

void ServiceAlert::setPresenter(Presenter p)
{
    presenter() = std::move(p);
}

bool ServiceAlert::hasPresenter()
{
    return static_cast<bool>(presenter());
}

void ServiceAlert::show(const QString& title, const QString& message, const QString& button)
{
    if (presenter()) {
        presenter()(title, message, button);
        return;
    }
    qCWarning(lcService).noquote() << "alert" << title << "not shown: no presenter installed";
}
