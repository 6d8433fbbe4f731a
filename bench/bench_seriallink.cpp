// Measures the paced send and a silent reply wait against the test modem: how close the send
// comes to the pace's minimum and how much processor time both take.

#include "modememulator.h"
#include "seriallink.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr int sendLength = 7200; // the largest file an upload sends
constexpr double maxPaceRatio = 1.03;
constexpr double maxSendShare = 0.03;
constexpr double maxSilentShare = 0.01;
constexpr int silentWaitMs = 2000;

double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time, and processor time of the whole process (the modem's thread with it) and of the
// link's thread alone.
struct Measure
{
    QElapsedTimer wall;
    double processStart = processorSeconds(RUSAGE_SELF);
    double threadStart = processorSeconds(RUSAGE_THREAD);

    Measure() { wall.start(); }
    double wallSeconds() const { return double(wall.nsecsElapsed()) / 1e9; }
    double processShare() const
    {
        return (processorSeconds(RUSAGE_SELF) - processStart) / wallSeconds();
    }
    double threadShare() const
    {
        return (processorSeconds(RUSAGE_THREAD) - threadStart) / wallSeconds();
    }
};

bool check(const char *what, double value, double limit)
{
    const bool met = value <= limit;
    std::printf("  %-34s %8.4f   target <= %.4f  %s\n", what, value, limit, met ? "met" : "MISSED");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ModemEmulator modem;
    modem.setMode(ModemEmulator::Mode::Silent); // takes every byte, answers nothing
    SerialLink link;
    link.port()->setBaudRate(115200);
    if (!modem.isValid() || !link.open(modem.portPath())) {
        std::fprintf(stderr, "cannot open the test modem's pseudo-terminal\n");
        return 2;
    }

    QByteArray data(sendLength, '\0');
    for (int i = 0; i < sendLength; ++i)
        data[i] = char(i * 7 + 3);

    bool met = true;

    Measure send;
    const bool sent = link.sendPaced(data.constData(), sendLength);
    const double sendWall = send.wallSeconds();
    const double sendProcess = send.processShare();
    const double sendThread = send.threadShare();
    const double minimum = sendLength * SerialLink::paceMs / 1000.0;
    std::printf("paced send of %d bytes\n", sendLength);
    std::printf("  %-34s %8.3f s\n", "minimum the pace allows", minimum);
    std::printf("  %-34s %8.3f s\n", "measured wall time", sendWall);
    met &= check("wall time / minimum", sendWall / minimum, maxPaceRatio);
    met &= check("processor share (process)", sendProcess, maxSendShare);
    std::printf("  %-34s %8.4f\n", "processor share (link's thread)", sendThread);
    if (!sent || modem.received().size() != sendLength) {
        std::printf("  the modem got %lld of %d bytes\n", (long long)modem.received().size(),
                    sendLength);
        met = false;
    }

    char buffer[500];
    Measure silent;
    const int count = link.readAnswer(silentWaitMs, buffer, int(sizeof buffer));
    const double silentWall = silent.wallSeconds();
    const double silentProcess = silent.processShare();
    const double silentThread = silent.threadShare();
    std::printf("reply wait of %d ms on a silent line\n", silentWaitMs);
    std::printf("  %-34s %8.3f s (result %d)\n", "measured wall time", silentWall, count);
    met &= check("processor share (process)", silentProcess, maxSilentShare);
    std::printf("  %-34s %8.4f\n", "processor share (link's thread)", silentThread);
    if (count != -1)
        met = false;

    std::printf(met ? "all targets met\n" : "a target was missed\n");
    return met ? 0 : 1;
}
