/*
 * On Linux, lowers the thread's timer slack to one nanosecond while the object lives.
 */
#include "precisewakeups.h"

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

PreciseWakeUps::PreciseWakeUps()
{
#ifdef Q_OS_LINUX
    const int slack = ::prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    // The slack is saved only when it was changed, so the destructor restores nothing else.
    if (slack > 1 && ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0)
        saved = slack;
#endif
}

PreciseWakeUps::~PreciseWakeUps()
{
#ifdef Q_OS_LINUX
    if (saved > 0)
        ::prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved), 0, 0, 0);
#endif
}
