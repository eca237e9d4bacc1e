#include "service/KavoRequestDelegate.h"

#include "service/KavoRequest.h"

KavoRequestDelegate::~KavoRequestDelegate()
{
    // Each request takes itself out of the list.
    while (!m_requests.empty())
        m_requests.back()->delegateWentAway();
}
