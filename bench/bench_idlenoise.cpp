// A modem that talks at full rate while the tool sits connected and idle: how much of the
// tool's memory the noise takes. The modem runs in a process of its own, so that its copies of
// the noise do not count. Prints its figures; exits non-zero when the tool keeps more than a
// listing's buffer of it or its memory grows by more than the limit.
// Usage: bench_idlenoise [megabytes of noise, default 20]

#include "modememulator.h"
#include "seriallink.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr qint64 listingBuffer = 64 * 1024;
constexpr qint64 maxGrowthKiB = 8 * 1024;

qint64 residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The modem's process: tells its port, floods when told, says when all of it is out.
[[noreturn]] void runModem(int toTool, int fromTool, int bytes)
{
    ModemEmulator modem;
    const std::string path = modem.portPath().toStdString() + '\n';
    if (!modem.isValid() || ::write(toTool, path.data(), path.size()) < 0)
        std::_Exit(2);
    char go = 0;
    if (::read(fromTool, &go, 1) != 1)
        std::_Exit(2);
    modem.flood(bytes);
    QElapsedTimer clock;
    clock.start();
    while (modem.sent().size() < bytes && clock.elapsed() < 120000)
        ::usleep(20000);
    const char done = modem.sent().size() >= bytes ? 'd' : 'x';
    if (::write(toTool, &done, 1) < 0 || ::read(fromTool, &go, 1) < 0)
        std::_Exit(2);
    std::_Exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    const int megabytes = argc > 1 ? std::atoi(argv[1]) : 20;
    const int bytes = megabytes * 1024 * 1024;
    int modemToTool[2];
    int toolToModem[2];
    if (bytes <= 0 || ::pipe(modemToTool) != 0 || ::pipe(toolToModem) != 0)
        return 2;
    const pid_t modemPid = ::fork();
    if (modemPid == 0)
        runModem(modemToTool[1], toolToModem[0], bytes);

    QCoreApplication app(argc, argv);
    std::string path;
    for (char c = 0; ::read(modemToTool[0], &c, 1) == 1 && c != '\n';)
        path += c;
    SerialLink link;
    if (path.empty() || !link.open(QString::fromStdString(path))) {
        std::fprintf(stderr, "cannot open the test modem's pseudo-terminal\n");
        return 2;
    }
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const qint64 before = residentKiB();

    // Idle as the window does, in the event loop, until the modem has said everything.
    const char go = 'g';
    if (::write(toolToModem[1], &go, 1) != 1)
        return 2;
    char done = 0;
    qint64 mostHeld = 0;
    QElapsedTimer clock;
    clock.start();
    ::fcntl(modemToTool[0], F_SETFL, O_NONBLOCK);
    while (::read(modemToTool[0], &done, 1) != 1 && clock.elapsed() < 130000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        mostHeld = std::max(mostHeld, link.port()->bytesAvailable());
    }
    const qint64 idleMs = clock.elapsed();
    const qint64 after = residentKiB();
    const char bye = 'b';
    if (::write(toolToModem[1], &bye, 1) != 1)
        return 2;
    ::waitpid(modemPid, nullptr, 0);

    std::printf("bench_idlenoise: %d MiB of noise while idle, taken off the line in %lld ms%s\n",
                megabytes, qlonglong(idleMs), done == 'd' ? "" : " (NOT all of it)");
    std::printf("  resident before    %8lld KiB\n", qlonglong(before));
    std::printf("  resident after     %8lld KiB  (growth %lld KiB, limit %lld)\n", qlonglong(after),
                qlonglong(after - before), qlonglong(maxGrowthKiB));
    std::printf("  most held by port  %8lld bytes (limit %lld)\n", qlonglong(mostHeld),
                qlonglong(listingBuffer));
    const bool met = done == 'd' && mostHeld <= listingBuffer && after - before <= maxGrowthKiB;
    std::printf(met ? "all targets met\n" : "a target was missed\n");
    return met ? 0 : 1;
}
