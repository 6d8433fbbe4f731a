// Measures the paced send as the operations make it (through the window, with its progress bar
// and action buttons) and a silent reply wait, against the test modem: how close the send comes
// to the pace's minimum and how much processor time both take. It draws on the display when
// there is one (under `xvfb-run -a`, say), so that the repaints reach a window system.
// Usage: bench_seriallink [bytes to send, default 7200]

#include "mainwindow.h"
#include "seriallink.h"
#include "testsupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace {

constexpr int uploadLimit = 7200; // the largest file an upload sends
constexpr int paceMs = 6;         // the least time after every byte
constexpr double maxPaceRatio = 1.02;
constexpr double maxSendShare = 0.012;
constexpr double maxSilentShare = 0.001;
constexpr int silentWaitMs = 2000;

double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Wall time, and processor time of the whole process (the modem's thread with it) and of the
// tool's thread alone.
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

class PacedSendBenchmark
{
public:
    static bool send(MainWindow &window, const QByteArray &data)
    {
        return window.sendData(data) == SerialLink::Send::Done;
    }
};

int main(int argc, char **argv)
{
    useDisplayOrOffscreen();
    QApplication app(argc, argv);
    const int sendLength = argc > 1 ? std::atoi(argv[1]) : uploadLimit;
    if (sendLength <= 0) {
        std::fprintf(stderr, "usage: bench_seriallink [bytes to send]\n");
        return 2;
    }
    IsolatedSettings settings;
    WindowOnEmulator w;
    w.connect();
    if (!w.modem().isValid() || w.statusText() != QStringLiteral("Modem is connected!")) {
        std::fprintf(stderr, "cannot connect to the test modem\n");
        return 2;
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ModemEmulator &modem = w.modem();
    modem.setMode(ModemEmulator::Mode::Silent); // takes every byte, answers nothing
    modem.clearReceived();

    QByteArray data(sendLength, '\0');
    for (int i = 0; i < sendLength; ++i)
        data[i] = char(i * 7 + 3);

    bool met = true;

    Measure send;
    const bool sent = PacedSendBenchmark::send(w.window(), data);
    const double sendWall = send.wallSeconds();
    const double sendProcess = send.processShare();
    const double sendThread = send.threadShare();
    const double minimum = sendLength * paceMs / 1000.0;
    std::printf("paced send of %d bytes through the window, platform %s\n", sendLength,
                qPrintable(QGuiApplication::platformName()));
    std::printf("  %-34s %8.3f s\n", "minimum the pace allows", minimum);
    std::printf("  %-34s %8.3f s\n", "measured wall time", sendWall);
    met &= check("wall time / minimum", sendWall / minimum, maxPaceRatio);
    std::printf("  %-34s %8.1f ms\n", "processor time (tool's thread)",
                sendThread * sendWall * 1000);
    met &= check("processor share (tool's thread)", sendThread, maxSendShare);
    std::printf("  %-34s %8.4f\n", "processor share (with the modem)", sendProcess);
    if (!sent || modem.received() != data) {
        std::printf("  the modem got %lld of %d bytes, or others\n",
                    (long long)modem.received().size(), sendLength);
        met = false;
    }

    char buffer[500];
    SerialLink &link = *w.window().serialLink();
    Measure silent;
    const int count = link.readAnswer(silentWaitMs, buffer, int(sizeof buffer));
    const double silentWall = silent.wallSeconds();
    const double silentProcess = silent.processShare();
    const double silentThread = silent.threadShare();
    std::printf("reply wait of %d ms on a silent line\n", silentWaitMs);
    std::printf("  %-34s %8.3f s (result %d)\n", "measured wall time", silentWall, count);
    met &= check("processor share (tool's thread)", silentThread, maxSilentShare);
    std::printf("  %-34s %8.4f\n", "processor share (with the modem)", silentProcess);
    if (count != -1)
        met = false;

    std::printf(met ? "all targets met\n" : "a target was missed\n");
    return met ? 0 : 1;
}
