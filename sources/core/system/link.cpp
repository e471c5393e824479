/*
 * Keeps one process-wide chain of links, which the constructor extends and from which nothing is
 * removed, so a link must outlive any later walk. The start-up check gathers the names of the
 * empty links and reports them in a single fatal error.
 */
#include "core/system/link.h"

#include <cstring>

#include "core/system/fatal.h"

namespace
{
// Zero-initialised before any static constructor runs, so links of every library can register.
constinit TLinkBase* sFirst = nullptr;
constinit TLinkBase* sLast = nullptr;
constinit int sCount = 0;
}  // namespace

TLinkBase::TLinkBase(const char* name) : pName(name), pNext(nullptr)
{
    // Appended, so that reports list the links in registration order.
    if (sLast)
        sLast->pNext = this;
    else
        sFirst = this;
    sLast = this;
    ++sCount;
}

void TLinkBase::CheckInstalled()
{
    char missing[1024] = "";
    size_t used = 0;
    for (const TLinkBase* link = sFirst; link; link = link->pNext)
    {
        if (link->IsInstalled())
            continue;
        const size_t length = strlen(link->pName);
        // The 3 covers the ", " separator and the terminator. The first name that does not fit
        // ends the list.
        if (used + length + 3 >= sizeof(missing))
            break;
        if (used)
        {
            memcpy(missing + used, ", ", 2);
            used += 2;
        }
        memcpy(missing + used, link->pName, length + 1);
        used += length;
    }
    if (used)
        ONDA_ABORT("TLinkBase::CheckInstalled", "no implementation installed for: %s", missing);
}

int TLinkBase::Count()
{
    return sCount;
}

const TLinkBase* TLinkBase::At(int index)
{
    // An index past the end gives null; a negative one gives the first link.
    const TLinkBase* link = sFirst;
    for (int i = 0; link && i < index; ++i)
        link = link->pNext;
    return link;
}

void TLinkBase::Missing() const
{
    ONDA_ABORT("TLinkBase::Missing", "no implementation installed for: %s", pName);
}
