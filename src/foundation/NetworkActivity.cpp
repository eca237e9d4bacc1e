#include "foundation/NetworkActivity.h"

NetworkActivity::NetworkActivity(QObject* parent)
    : QObject(parent)
{
}

NetworkActivity* NetworkActivity::instance()
{
    // Lives for the process; deliberately never destroyed so that requests
    // ending during shutdown still find it.
    static NetworkActivity* const theSwitch = new NetworkActivity;
    return theSwitch;
}

void NetworkActivity::setNetworkActivityIndicatorVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged(visible);
}

bool NetworkActivity::isNetworkActivityIndicatorVisible() const
{
    return m_visible;
}
