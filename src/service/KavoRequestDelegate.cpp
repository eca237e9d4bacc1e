#include "service/KavoRequestDelegate.h"

#include "service/KavoRequest.h"

#include <unordered_set>

namespace {

// The delegates alive now (all on the main thread), for work that answers
// one later than a request would.
std::unordered_set<const KavoRequestDelegate*>& living()
{
    static std::unordered_set<const KavoRequestDelegate*> set;
    return set;
}

}  // namespace

KavoRequestDelegate::KavoRequestDelegate()
{
    living().insert(this);
}

KavoRequestDelegate::KavoRequestDelegate(const KavoRequestDelegate&)
{
    living().insert(this);
}

bool KavoRequestDelegate::isAlive(const KavoRequestDelegate* delegate)
{
    return delegate && living().count(delegate) > 0;
}

KavoRequestDelegate::~KavoRequestDelegate()
{
    living().erase(this);
    // Each request takes itself out of the list.
    while (!m_requests.empty())
        m_requests.back()->delegateWentAway();
}
