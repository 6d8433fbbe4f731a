// One upload of a 7200-byte script, end to end through the window against the modem emulator:
// how close the wall time comes to the least that the fixed waits and the 6 ms pace allow, and
// how much processor time the tool spends meanwhile. Prints its figures; exits non-zero when a
// target is missed or the upload went wrong. It draws on the display when there is one (under
// `xvfb-run -a`, say), so that the repaints reach a window system.

#include "mainwindow.h"
#include "testsupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

const int fileSize = 7200;
// These waits enter minimumMs with the pace and the probed latency: were the two commands 40 bytes
// together, 7240 bytes at 6 ms give 43440 ms, plus 7000 ms of waits, plus twice the latency.
const int fixedWaitsMs = 7000; // 1000 + 1000 + 1000 + 1000 + 2000 + 1000 per file
const int paceMs = 6;
// The upload may take at most 2 % longer than that minimum.
const double maxRatio = 1.02;
// Processor time of the window's thread, divided by wall time, may be at most 1.2 %.
const double maxProcessorShare = 0.012;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Turns seconds and microseconds into milliseconds: 2 s and 500000 µs give 2500 ms.
double ms(const timeval &time)
{
    return double(time.tv_sec) * 1000.0 + double(time.tv_usec) / 1000.0;
}

// Processor time in the program itself and in the kernel on its behalf.
struct Processor
{
    double userMs;
    double systemMs;
    double ms() const { return userMs + systemMs; }
    // A later sample minus an earlier one leaves the processor time spent between them, user and
    // kernel apart.
    Processor operator-(const Processor &before) const
    {
        return {userMs - before.userMs, systemMs - before.systemMs};
    }
};

// RUSAGE_SELF counts every thread of the process; RUSAGE_THREAD counts only the calling thread.
Processor processor(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// How long the modem takes to answer a command: from its last byte written to the whole reply
// read, on a port of our own, median of a few rounds.
double replyLatencyMs()
{
    ModemEmulator modem;
    // A second emulator on a port of its own, so the probe shares nothing with the window's
    // connection; O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int fd = ::open(modem.portPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    // Raw mode turns off echo, line editing and carriage-return translation, so the bytes read can
    // be compared with the expected reply exactly.
    termios settings{};
    ::tcgetattr(fd, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd, TCSANOW, &settings);
    std::vector<double> rounds;
    // Twenty-one rounds give an odd count, so the median is the single middle round, index 10 once
    // sorted.
    for (int round = 0; round < 21; ++round) {
        // The reply repeats the command's own bytes before the OK line, and the round ends only
        // when all of them have come.
        const QByteArray expected = "at\r\r\nOK\r\n";
        const Clock::time_point start = Clock::now();
        if (::write(fd, "at\r", 3) != 3)
            break;
        QByteArray got;
        while (got.size() < expected.size()) {
            pollfd pfd{fd, POLLIN, 0};
            // A second without data, or a poll error, leaves the reply short; the comparison below
            // then stops the probing.
            if (::poll(&pfd, 1, 1000) <= 0)
                break;
            char buffer[64];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, n);
        }
        // A wrong or short reply ends every later round too; rounds already timed still make the
        // median.
        if (got != expected)
            break;
        rounds.push_back(msBetween(start, Clock::now()));
    }
    ::close(fd);
    // If not even the first round succeeded, -1 tells main to give up with exit code 2.
    if (rounds.empty())
        return -1;
    std::sort(rounds.begin(), rounds.end());
    return rounds[rounds.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    useDisplayOrOffscreen();
    QApplication app(argc, argv);
    IsolatedSettings settings;

    const double latencyMs = replyLatencyMs();
    if (latencyMs < 0) {
        std::fprintf(stderr, "the modem did not answer the latency probe\n");
        return 2;
    }

    QTemporaryDir dir;
    QByteArray content(fileSize, '\0');
    for (int i = 0; i < fileSize; ++i)
        content[i] = char((i * 37 + 11) & 0xff);
    const QString path = dir.path() + QStringLiteral("/main.pyo");
    QFile file(path);
    if (!dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(content) != fileSize) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 2;
    }
    file.close();

    WindowOnEmulator w;
    ModemEmulator &modem = w.modem();
    w.connect();
    // The download button is enabled only after a successful handshake, so a disabled one means
    // the connection failed.
    if (!w.button("pushButton_firmware_download")->isEnabled()) {
        std::fprintf(stderr, "the handshake failed\n");
        return 2;
    }
    // Clearing here leaves only the upload in the commands and arrivals that the checks count.
    modem.clearReceived();
    w.chooseFiles({path});

    const Processor processBefore = processor(RUSAGE_SELF);
    const Processor toolBefore = processor(RUSAGE_THREAD); // the window's thread: the tool's
    // click() returns only after the whole upload has run, so the span from clicked to returned is
    // the upload's wall time.
    const Clock::time_point clicked = Clock::now();
    w.button("pushButton_firmware_download")->click();
    const Clock::time_point returned = Clock::now();
    const Processor tool = processor(RUSAGE_THREAD) - toolBefore;
    const Processor process = processor(RUSAGE_SELF) - processBefore;
    const double toolMs = tool.ms();
    const double processMs = process.ms();

    const QList<QByteArray> commands = modem.commands();
    const QList<ModemEmulator::Arrival> arrivals = modem.arrivals();
    bool ok = true;
    // Exactly two commands (delete, then write), the stored file equal to the content, and one
    // arrival for every byte of both commands and the file; anything else is a broken upload, not
    // a missed target.
    if (commands.size() != 2 || modem.storedFile("main.pyo") != content ||
        arrivals.size() != commands.at(0).size() + commands.at(1).size() + fileSize ||
        w.statusText() != QStringLiteral("Firmware download was successful!")) {
        std::fprintf(stderr, "the upload went wrong: status \"%s\", %lld bytes received\n",
                     qPrintable(w.statusText()), qlonglong(arrivals.size()));
        return 2;
    }

    const qsizetype deleteBytes = commands.at(0).size();
    const qsizetype writeBytes = commands.at(1).size();
    const qsizetype bytesSent = deleteBytes + writeBytes + fileSize;
    // The modem answers twice within the upload (the delete and the write), so its reply latency
    // counts twice.
    const double minimumMs = fixedWaitsMs + paceMs * double(bytesSent) + 2 * latencyMs;
    const double wallMs = msBetween(clicked, returned);
    const double ratio = wallMs / minimumMs;
    // Only the tool's share is judged; the process share includes the emulator's thread and is
    // printed for comparison.
    const double toolShare = toolMs / wallMs;
    const double processShare = processMs / wallMs;

    // Where the time went, as the modem saw the bytes come (design figure in brackets).
    auto at = [&](qsizetype index) { return arrivals.at(index).at; };
    // Arrivals come in the order sent: the delete command, then the write command, then the
    // content, so the content begins at this index.
    const qsizetype contentBegin = deleteBytes + writeBytes;
    const qsizetype last = arrivals.size() - 1;
    std::printf("bench_upload: one file of %d bytes, %lld bytes on the wire, platform %s\n",
                fileSize, qlonglong(bytesSent), qPrintable(QGuiApplication::platformName()));
    std::printf("  click to delete command       %9.1f ms  [1000]\n", msBetween(clicked, at(0)));
    std::printf("  delete command                %9.1f ms  [%lld]\n",
                msBetween(at(0), at(deleteBytes - 1)), qlonglong(paceMs * (deleteBytes - 1)));
    // Each span runs from the last byte of one part to the first byte of the next, so it holds the
    // fixed wait and the modem's reply.
    std::printf("  delete reply, to write        %9.1f ms  [2006]\n",
                msBetween(at(deleteBytes - 1), at(deleteBytes)));
    std::printf("  write command                 %9.1f ms  [%lld]\n",
                msBetween(at(deleteBytes), at(contentBegin - 1)),
                qlonglong(paceMs * (writeBytes - 1)));
    std::printf("  write to content              %9.1f ms  [3006]\n",
                msBetween(at(contentBegin - 1), at(contentBegin)));
    std::printf("  content                       %9.1f ms  [%d]\n",
                msBetween(at(contentBegin), at(last)), paceMs * (fileSize - 1));
    std::printf("  final reply, to the end       %9.1f ms  [1006]\n",
                msBetween(at(last), returned));
    std::printf("  reply latency                 %9.3f ms  (median of 21, counted twice)\n",
                latencyMs);
    std::printf("minimum allowed   %10.1f ms\n", minimumMs);
    std::printf("wall time         %10.1f ms\n", wallMs);
    std::printf("ratio             %10.4f   (target <= %.2f)\n", ratio, maxRatio);
    std::printf("processor, tool   %10.1f ms = %.2f %% of wall  (target <= %.1f %%)\n", toolMs,
                100 * toolShare, 100 * maxProcessorShare);
    std::printf("  of which        %10.1f ms in the program, %.1f ms in the kernel\n", tool.userMs,
                tool.systemMs);
    std::printf("processor, all    %10.1f ms = %.2f %% of wall  (with the modem's thread)\n",
                processMs, 100 * processShare);
    std::printf("stored file       equal to the %d bytes sent\n", fileSize);

    // The timing checks only print and clear ok, so both are reported even when the first already
    // fails.
    if (ratio > maxRatio) {
        std::printf("MISSED: ratio %.4f above %.2f\n", ratio, maxRatio);
        ok = false;
    }
    if (toolShare > maxProcessorShare) {
        std::printf("MISSED: processor share %.2f %% above %.1f %%\n", 100 * toolShare,
                    100 * maxProcessorShare);
        ok = false;
    }
    // Exit code 1 means a missed target; 2, returned above, means the run itself failed.
    return ok ? 0 : 1;
}
