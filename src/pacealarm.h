#pragma once

#include <QSocketNotifier>

#include <chrono>
#include <memory>

// The alarm of the pace after each byte sent. A sleeping thread wakes some tens of microseconds
// after its timer's time (more on a virtual machine), and a send waits thousands of times; so
// the alarm rings a little early, by a lead learnt from the wake-ups so far. When it rang before
// the pace was over, a short rest is spun through and a longer one gets the alarm again. The
// lead follows the tenth percentile of the lateness, so that one wait in ten rings early. Where
// the system has no such timer, isValid() is false and the caller waits as usual.
class PaceAlarm
{
public:
    using Clock = std::chrono::steady_clock; // CLOCK_MONOTONIC, as the timer's

    PaceAlarm();
    ~PaceAlarm();
    PaceAlarm(const PaceAlarm &) = delete;
    PaceAlarm &operator=(const PaceAlarm &) = delete;

    // A rest of the pace this short is spun through when the alarm rang early.
    static constexpr std::chrono::microseconds spinLimit{60};

    bool isValid() const { return fd >= 0; }
    // Set by the event loop's pass that saw the alarm ring.
    bool hasRung() const { return rang; }

    // Sets the alarm for the pace that ends at `deadline`: early by the lead the first time,
    // on the deadline itself when it rang too early before.
    void set(Clock::time_point deadline, bool again);
    // Learns from a wake-up that came at `now` after the alarm last set.
    void woke(Clock::time_point now);

private:
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    bool rang = false;
    Clock::time_point setAt;
    Clock::duration lead = Clock::duration::zero();
};
