#include "pacealarm.h"

#include <algorithm>

#ifdef Q_OS_LINUX
#include <sys/timerfd.h>
#include <unistd.h>
#endif

PaceAlarm::PaceAlarm()
{
#ifdef Q_OS_LINUX
    fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return;
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [this] {
        // Setting the alarm again clears it, and the caller does that before its next pass of
        // events; only an alarm that rings on unset is read, so that it stops ringing.
        if (rang) {
            quint64 expirations = 0;
            if (::read(fd, &expirations, sizeof expirations) < 0)
                return;
        }
        rang = true;
    });
#endif
}

PaceAlarm::~PaceAlarm()
{
    notifier.reset();
#ifdef Q_OS_LINUX
    if (fd >= 0)
        ::close(fd);
#endif
}

void PaceAlarm::set(Clock::time_point deadline, bool again)
{
    rang = false;
    setAt = again ? deadline : deadline - lead;
#ifdef Q_OS_LINUX
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(setAt.time_since_epoch());
    itimerspec when{};
    when.it_value.tv_sec = time_t(since.count() / 1'000'000'000);
    when.it_value.tv_nsec = long(since.count() % 1'000'000'000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
        when.it_value.tv_nsec = 1; // zero would disarm it
    ::timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr);
#endif
}

void PaceAlarm::woke(Clock::time_point now)
{
    const auto late = now - setAt;
    // In nanoseconds, so that a tenth of the step does not round to zero.
    constexpr std::chrono::nanoseconds step(4000);
    // Up by a tenth of a step when later than the lead, down by nine tenths otherwise.
    if (late > lead)
        lead += step / 10;
    else
        lead -= step * 9 / 10;
    lead = std::clamp<Clock::duration>(lead, Clock::duration::zero(), std::chrono::milliseconds(1));
}
