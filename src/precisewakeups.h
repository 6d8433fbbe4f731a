#pragma once

// The kernel lets a sleeping thread's timers fire up to 50 us late so that it can batch
// wake-ups; over the thousands of 6 ms waits of a send that adds up. While an object of this
// class lives, the thread asks for its timers on time.
class PreciseWakeUps
{
public:
    PreciseWakeUps();
    ~PreciseWakeUps();
    PreciseWakeUps(const PreciseWakeUps &) = delete;
    PreciseWakeUps &operator=(const PreciseWakeUps &) = delete;

private:
    int saved = 0;
};
