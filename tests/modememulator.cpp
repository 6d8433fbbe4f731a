/*
 * Emulates a modem on a pseudo-terminal for tests: the tool opens the slave side by portPath(),
 * and a background thread runs run(), reading the master side. That thread splits incoming bytes
 * into CR-ended command lines, echoes them, answers AT commands against an in-memory script store,
 * and collects the announced content of a script write. Replies go into a queue of segments that
 * pumpLocked writes out, optionally paced per byte, delayed, split, or held back by a reading
 * pause with XOFF/XON. The test thread configures and inspects through setters and getters that
 * share every field under m_mutex. Each change that alters timing calls wake(), which pokes a
 * self-pipe so that ppoll returns and recomputes its deadline.
 */
#include "modememulator.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Answer texts: success, failure, and the prompt a script write returns before its content.
const QByteArray okAnswer = QByteArrayLiteral("\r\nOK\r\n");
const QByteArray errorAnswer = QByteArrayLiteral("\r\nERROR\r\n");
const QByteArray prompt = QByteArrayLiteral("\r\n>>> ");

// ORs statusFlags into the file status flags and always sets close-on-exec. With statusFlags 0 it
// only sets close-on-exec. Returns false if any fcntl call fails.
bool addFlags(int fd, int statusFlags)
{
    const int status = ::fcntl(fd, F_GETFL);
    if (status < 0 || ::fcntl(fd, F_SETFL, status | statusFlags) < 0)
        return false;
    const int descriptor = ::fcntl(fd, F_GETFD);
    return descriptor >= 0 && ::fcntl(fd, F_SETFD, descriptor | FD_CLOEXEC) == 0;
}

// Leaves fd at -1, so a second call does nothing and the m_master >= 0 checks see the descriptor
// as closed.
void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Plain decimal as the modem takes it; bounded so that no size overflows.
std::optional<qsizetype> parseNumber(const QByteArray &digits)
{
    // At most 9 digits, so the value stays below 1,000,000,000 and fits the type even where it is
    // 32 bits. For example "7200" gives 7200, while "", "-1" and "12a" give nothing: signs and
    // spaces are refused.
    if (digits.isEmpty() || digits.size() > 9)
        return std::nullopt;
    qsizetype value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

struct QuotedArgument
{
    QByteArray name;
    QByteArray rest; // what follows the closing quote
};

// Parses a leading quoted name with no escapes: the next quote closes it. For example
// "\"a.py\",10" gives the name a.py and rest ",10". An empty name "" passes here.
std::optional<QuotedArgument> parseQuoted(const QByteArray &argument)
{
    if (!argument.startsWith('"'))
        return std::nullopt;
    const qsizetype close = argument.indexOf('"', 1);
    if (close < 0)
        return std::nullopt;
    return QuotedArgument{argument.mid(1, close - 1), argument.mid(close + 1)};
}

// Nothing handed across threads shares data with the other side: Qt's implicit sharing is
// safe, but race detectors cannot see its reference counts inside an uninstrumented Qt.
QByteArray deepCopy(const QByteArray &bytes)
{
    // Building from a pointer and a size copies the bytes into a new buffer of its own.
    return QByteArray(bytes.constData(), bytes.size());
}

QList<QByteArray> deepCopy(const QList<QByteArray> &list)
{
    QList<QByteArray> copy;
    copy.reserve(list.size());
    for (const QByteArray &bytes : list)
        copy.append(deepCopy(bytes));
    return copy;
}

} // namespace

ModemEmulator::ModemEmulator()
{
    // If openpty fails, neither side exists and no thread starts. m_valid is left unset, and the
    // destructor finds nothing to join.
    if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    // Raw, so that the line discipline neither echoes nor translates CR before the tool opens it.
    termios settings{};
    // Raw mode is set on the slave before the tool ever opens it.
    if (::tcgetattr(m_slave, &settings) == 0) {
        ::cfmakeraw(&settings);
        ::tcsetattr(m_slave, TCSANOW, &settings);
    }
    char name[256] = {};
    int pipeFds[2] = {-1, -1};
    // ttyname_r gives the path the tests hand to the tool. The master side is made non-blocking so
    // that a full pty gives EAGAIN in pumpLocked, instead of blocking the thread while it holds
    // the mutex. Any failure closes both sides and leaves the emulator invalid.
    if (::ttyname_r(m_slave, name, sizeof name) != 0 || !addFlags(m_master, O_NONBLOCK) ||
        !addFlags(m_slave, 0) || ::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        closeFd(m_master);
        closeFd(m_slave);
        return;
    }
    m_wakeRead = pipeFds[0];
    m_wakeWrite = pipeFds[1];
    m_portPath = QString::fromLocal8Bit(name);
    m_valid = true;
    // The thread starts only after every descriptor and the path are set, since run() reads them.
    m_thread = std::thread([this] { run(); });
}

ModemEmulator::~ModemEmulator()
{
    {
        // m_stopping is set under the mutex and then wake() interrupts ppoll. The thread is joined
        // before any descriptor is closed, so that it never polls or writes a closed descriptor.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    wake();
    if (m_thread.joinable())
        m_thread.join();
    closeFd(m_master);
    closeFd(m_slave);
    closeFd(m_wakeRead);
    closeFd(m_wakeWrite);
}

bool ModemEmulator::isValid() const
{
    return m_valid;
}

QString ModemEmulator::portPath() const
{
    return m_portPath;
}

// The mode is read when the next command is echoed and answered; replies already queued are not
// touched.
void ModemEmulator::setMode(Mode mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mode = mode;
}

void ModemEmulator::setEcho(bool on)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_echo = on;
}

void ModemEmulator::queueReplies(const QByteArray &commandPrefix, const QList<QByteArray> &replies)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (ReplyQueue &queue : m_replyQueues) {
        if (queue.prefix == commandPrefix) {
            queue.replies += deepCopy(replies);
            return;
        }
    }
    m_replyQueues.append({deepCopy(commandPrefix), deepCopy(replies)});
}

// The split applies to answers queued after this call. A negative pause is clamped to zero.
void ModemEmulator::setSplit(int position, int pauseMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_splitPosition = position;
    m_splitPause = std::chrono::milliseconds(std::max(pauseMs, 0));
}

void ModemEmulator::setAnswerDelay(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answerDelay = std::chrono::milliseconds(std::max(ms, 0));
}

void ModemEmulator::setPacing(int baud)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Ten bits per byte (start, eight data, stop). For example, 9600 baud gives 10,000,000,000
        // / 9600 = 1,041,666 ns, about 1.04 ms per byte. A baud of zero or below makes output
        // unpaced.
        m_byteTime = baud > 0 ? Clock::duration(std::chrono::nanoseconds(10'000'000'000LL / baud))
                              : Clock::duration::zero();
    }
    wake();
}

void ModemEmulator::setReadingRate(int baud)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_readByteTime = baud > 0
                             ? Clock::duration(std::chrono::nanoseconds(10'000'000'000LL / baud))
                             : Clock::duration::zero();
        // Clearing the backlog makes the next read count its rate from the moment it happens, not
        // from an earlier free time.
        m_readBacklog = false;
    }
    wake();
}

// The count is clamped to at least 1. m_pauseLength and m_pauseHoldsOff are shared with
// pauseReadingAfterBytes, so whichever call came last sets them for both.
void ModemEmulator::pauseReadingAfterContentBytes(int count, int ms, bool holdOff)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pauseAfterContent = std::max(count, 1);
    m_pauseLength = std::chrono::milliseconds(std::max(ms, 0));
    m_pauseHoldsOff = holdOff;
}

void ModemEmulator::pauseReadingAfterBytes(int count, int ms, bool holdOff)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_pauseAfterBytes = std::max(count, 1);
    m_pauseLength = std::chrono::milliseconds(std::max(ms, 0));
    m_pauseHoldsOff = holdOff;
}

qsizetype ModemEmulator::longestBacklog() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_longestBacklog;
}

// Unprompted output: it joins the send queue behind whatever waits there, with no pause of its
// own.
void ModemEmulator::sendNow(const QByteArray &bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        enqueueLocked(deepCopy(bytes));
    }
    wake();
}

// Queues pseudo-random bytes taken from bits 24 and up of the xorshift state. The state carries
// over between calls, so consecutive floods differ.
void ModemEmulator::flood(int bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QByteArray garbage;
        garbage.reserve(std::max(bytes, 0));
        for (int i = 0; i < bytes; ++i) {
            // xorshift: every byte value turns up, CR and LF among them
            m_garbageState ^= m_garbageState << 13;
            m_garbageState ^= m_garbageState >> 17;
            m_garbageState ^= m_garbageState << 5;
            char c = char(m_garbageState >> 24);
            // Within one flood, a K never follows an O, so the garbage never spells the OK a
            // reader looks for.
            if (c == 'K' && garbage.endsWith('O'))
                c = 'k';
            garbage.append(c);
        }
        enqueueLocked(garbage);
    }
    wake();
}

// The count is clamped to at least 1. When the content byte with that number arrives, the line
// hangs up before the file is stored.
void ModemEmulator::hangUpAfterContentBytes(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangUpAfterContent = std::max(count, 1);
}

// Counts down once per completed command. The command that reaches zero is recorded but neither
// echoed nor answered.
void ModemEmulator::hangUpAfterCommands(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hangUpAfterCommands = std::max(count, 1);
}

// Blocks until the thread has hung up. It returns at once when the line is already down, or when
// no thread was started.
void ModemEmulator::hangUpNow()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_hungUp || !m_thread.joinable())
        return;
    m_hangUpRequested = true;
    wake();
    // The wait releases the mutex, so the thread can serve the request that wake() made it see.
    m_changed.wait(lock, [this] { return m_hungUp; });
}

bool ModemEmulator::hungUp() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_hungUp;
}

QList<QByteArray> ModemEmulator::storedNames() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QByteArray> names;
    for (const StoredScript &script : m_store)
        names.append(deepCopy(script.name));
    return names;
}

QByteArray ModemEmulator::storedFile(const QByteArray &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qsizetype index = indexOfLocked(name);
    return index < 0 ? QByteArray() : deepCopy(m_store.at(index).content);
}

bool ModemEmulator::hasFile(const QByteArray &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return indexOfLocked(name) >= 0;
}

bool ModemEmulator::isHidden(const QByteArray &name) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qsizetype index = indexOfLocked(name);
    return index >= 0 && m_store.at(index).hidden;
}

// Seeds the store directly. An existing name gets its content replaced and is made visible again.
void ModemEmulator::storeFile(const QByteArray &name, const QByteArray &content)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const qsizetype index = indexOfLocked(name);
    if (index < 0) {
        m_store.append({deepCopy(name), deepCopy(content), false});
    } else {
        m_store[index].content = deepCopy(content);
        m_store[index].hidden = false;
    }
}

QByteArray ModemEmulator::enabledScript() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deepCopy(m_enabledScript);
}

void ModemEmulator::setEnabledScript(const QByteArray &name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_enabledScript = deepCopy(name);
}

QByteArray ModemEmulator::startMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deepCopy(m_startMode);
}

QList<ModemEmulator::Arrival> ModemEmulator::arrivals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QList<Arrival>(m_arrivals.cbegin(), m_arrivals.cend());
}

QByteArray ModemEmulator::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deepCopy(m_received);
}

QList<QByteArray> ModemEmulator::commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deepCopy(m_commands);
}

void ModemEmulator::clearReceived()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_arrivals.clear();
    m_received.clear();
    m_commands.clear();
}

QByteArray ModemEmulator::sent() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return deepCopy(m_sent);
}

// Returns whether at least count commands arrived within ms. A hang-up ends the wait early, with
// whatever count was reached.
bool ModemEmulator::waitForCommands(int count, int ms) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // No command can come once the line is down, so stop waiting then.
    m_changed.wait_for(lock, std::chrono::milliseconds(ms),
                       [&] { return m_commands.size() >= count || m_hungUp; });
    return m_commands.size() >= count;
}

void ModemEmulator::wake() const
{
    // Construction failed before the pipe existed, so there is no thread to wake.
    if (m_wakeWrite < 0)
        return;
    const char token = 'w';
    // A full pipe already holds a wake-up, so EAGAIN is fine.
    while (::write(m_wakeWrite, &token, 1) < 0 && errno == EINTR) {
    }
}

void ModemEmulator::run()
{
    // A modem is a device of its own: its echo and its pacing do not wait for the processes that
    // keep a busy machine's cores. Where real-time scheduling is not allowed it runs as it is.
    const sched_param realTime{1};
    ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &realTime);

    // The mutex is held for the whole loop except during ppoll, so every state change from the
    // test thread lands between passes.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopping) {
        // A hang-up asked for by hangUpNow() is served first, before anything more is written or
        // read.
        if (m_hangUpRequested)
            hangUpLocked();

        const Clock::time_point now = Clock::now();
        std::optional<Clock::time_point> due;
        // due becomes the earlier of the next byte's send time and the moment reading resumes.
        // Without either, ppoll waits with no limit.
        const bool wantWrite = pumpLocked(now, &due);
        const std::optional<Clock::time_point> readingResumes = readingResumesLocked(now);
        if (readingResumes && (!due || *readingResumes < *due))
            due = readingResumes;

        pollfd fds[2] = {{m_wakeRead, POLLIN, 0}, {m_master, 0, 0}};
        // While reading is paused or rate-limited, the master is not polled for input. The tool's
        // bytes stay in the pty and back up, as they would at a paused UART.
        if (!readingResumes)
            fds[1].events |= POLLIN;
        if (wantWrite)
            fds[1].events |= POLLOUT;
        // After a hang-up m_master is -1, so only the wake pipe is polled.
        const nfds_t count = m_master >= 0 ? 2 : 1;
        timespec timeout{};
        timespec *timeoutPointer = nullptr;
        if (due) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(*due - now, Clock::duration::zero()));
            timeout.tv_sec = time_t(wait.count() / 1'000'000'000);
            timeout.tv_nsec = long(wait.count() % 1'000'000'000);
            timeoutPointer = &timeout;
        }

        lock.unlock();
        const int ready = ::ppoll(fds, count, timeoutPointer, nullptr);
        lock.lock();
        // A timeout or a signal only means that deadlines passed; the next pass recomputes
        // everything.
        if (ready <= 0)
            continue;

        if (fds[0].revents & POLLIN) {
            char drain[64];
            // Empties the pipe, so that one poke does not wake every later pass.
            while (::read(m_wakeRead, drain, sizeof drain) > 0) {
            }
        }
        // The time is checked again because ppoll may have slept past a pause that began
        // meanwhile.
        if (count == 2 && m_master >= 0 && (fds[1].revents & (POLLIN | POLLERR | POLLHUP)) &&
            !readingResumesLocked(Clock::now()))
            readLocked(Clock::now());
    }
}

// Writes whatever is due; returns whether it waits for room in the pty, and sets `due` to the
// time the next byte is due.
bool ModemEmulator::pumpLocked(Clock::time_point now, std::optional<Clock::time_point> *due)
{
    if (m_writeBlocked) {
        // The tool stopped reading for a while; the line does not catch up in a burst.
        m_writeBlocked = false;
        // After a stall, pacing resumes from now. A line free time left in the past would
        // otherwise let every overdue byte go at once.
        m_lineFreeAt = std::max(m_lineFreeAt, now);
    }
    while (!m_out.isEmpty() && m_master >= 0) {
        Segment &segment = m_out.first();
        if (!segment.armed) {
            // A segment's start is fixed when it reaches the head: the later of when it was queued
            // and when the previous segment finished, plus its own pause. So an answer delay
            // counts from the end of the previous reply.
            segment.start = std::max(segment.queuedAt, m_prevDoneAt) + segment.pauseBefore;
            segment.armed = true;
        }
        const qsizetype remaining = segment.data.size() - segment.offset;
        const bool paced = m_byteTime > Clock::duration::zero();
        const Clock::time_point base =
            paced ? std::max(segment.start, m_lineFreeAt) : segment.start;
        if (now < base) {
            *due = base;
            return false;
        }
        qsizetype wanted = remaining;
        // Sends the bytes whose time has come. For example, with the base at t, a byte time of 1
        // ms and now at t + 2.5 ms, (2.5 / 1) + 1 = 3 bytes are written.
        if (paced)
            wanted = std::min<qsizetype>(remaining, (now - base) / m_byteTime + 1);

        const ssize_t written =
            ::write(m_master, segment.data.constData() + segment.offset, size_t(wanted));
        if (written < 0 && errno == EINTR)
            continue;
        // The pty is full, so the loop asks run() to poll for POLLOUT.
        if (written < 0 && errno == EAGAIN) {
            m_writeBlocked = true;
            return true;
        }
        // Any other write failure takes the line down.
        if (written < 0) {
            hangUpLocked();
            return false;
        }
        m_sent.append(segment.data.constData() + segment.offset, written);
        segment.offset += written;
        if (paced)
            m_lineFreeAt = base + written * m_byteTime;
        // A short write also means the pty is full.
        if (written < wanted) {
            m_writeBlocked = true;
            return true;
        }
        // Bytes are left but are not yet due, so run() sleeps until m_lineFreeAt.
        if (segment.offset < segment.data.size()) {
            *due = m_lineFreeAt;
            return false;
        }
        // On an unpaced line a segment counts as done when its last byte was written.
        m_prevDoneAt = paced ? m_lineFreeAt : now;
        m_out.removeFirst();
    }
    return false;
}

std::optional<ModemEmulator::Clock::time_point>
ModemEmulator::readingResumesLocked(Clock::time_point now)
{
    // When a pause expires, XON is sent if XOFF was, and reading resumes at its rate counted from
    // now.
    if (m_pausedUntil) {
        if (now < *m_pausedUntil)
            return m_pausedUntil;
        m_pausedUntil.reset();
        if (m_heldOff) {
            sendFlowControlLocked('\x11'); // XON
            m_heldOff = false;
        }
        // The line was held: it brings what waits from now on, at its rate.
        m_readBacklog = false;
        m_readFreeAt = now;
    }
    // With a reading rate, the next read waits until the previous bytes' time on the line has
    // passed.
    if (m_readByteTime > Clock::duration::zero() && now < m_readFreeAt)
        return m_readFreeAt;
    return std::nullopt;
}

void ModemEmulator::sendFlowControlLocked(char byte)
{
    // Ahead of whatever else waits to go out, as a UART sends it.
    if (m_master >= 0 && ::write(m_master, &byte, 1) == 1)
        m_sent.append(byte);
}

void ModemEmulator::readLocked(Clock::time_point now)
{
    char buffer[4096];
    int waiting = 0;
    // The number of bytes waiting is kept as the largest backlog seen, which tests read through
    // longestBacklog().
    if (::ioctl(m_master, FIONREAD, &waiting) == 0)
        m_longestBacklog = std::max<qsizetype>(m_longestBacklog, waiting);
    size_t wanted = sizeof buffer;
    // On a line of that rate a byte comes every byte time; one that waited since the line
    // became free came when its turn was, so a late look takes every byte whose time is past.
    const bool rated = m_readByteTime > Clock::duration::zero();
    // With a backlog, bytes have been arriving since m_readFreeAt, so more may be taken at once.
    // For example, a base 3.5 byte times ago lets 1 + 3 = 4 bytes be read.
    const Clock::time_point base = m_readBacklog ? m_readFreeAt : now;
    if (rated)
        wanted = std::min<size_t>(wanted, size_t(1 + (now - base) / m_readByteTime));
    const ssize_t got = ::read(m_master, buffer, wanted);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Zero or any failure other than EAGAIN or EINTR is treated as the line going down.
    if (got <= 0) {
        // The pty itself failed; nothing sensible can follow.
        hangUpLocked();
        return;
    }
    if (rated) {
        m_readFreeAt = base + got * m_readByteTime;
        // More bytes waiting than were taken means the next read counts from the line's free time,
        // not from the moment it looks.
        m_readBacklog = waiting > got;
    }
    const Clock::time_point at = Clock::now();
    // The loop stops as soon as a byte triggers a hang-up, so the rest of the buffer is discarded.
    for (ssize_t i = 0; i < got && m_master >= 0; ++i)
        receiveByteLocked(buffer[i], at);
}

void ModemEmulator::pauseReadingLocked(Clock::time_point at)
{
    // The pause runs from the byte that triggered it. XOFF goes out only when the pause was asked
    // to hold the line off.
    m_pausedUntil = at + m_pauseLength;
    if (m_pauseHoldsOff) {
        sendFlowControlLocked('\x13'); // XOFF
        m_heldOff = true;
    }
}

void ModemEmulator::receiveByteLocked(char byte, Clock::time_point at)
{
    m_arrivals.append({byte, at});
    m_received.append(byte);
    // A count of zero means the byte-count pause is disabled; otherwise it pauses once, on the
    // byte that brings the count to zero.
    if (m_pauseAfterBytes > 0 && --m_pauseAfterBytes == 0)
        pauseReadingLocked(at);

    // In the content phase, bytes are stored raw: not echoed, and never parsed as commands, so a
    // CR inside a script stays part of it.
    if (m_contentRemaining > 0) {
        m_content.append(byte);
        --m_contentRemaining;
        ++m_contentReceived;
        // The hang-up is checked before the pause and before finishing the write, so the file
        // whose byte triggers it is never stored and gets no OK.
        if (m_hangUpAfterContent > 0 && m_contentReceived >= m_hangUpAfterContent) {
            m_hangUpAfterContent = 0;
            hangUpLocked();
            return;
        }
        if (m_pauseAfterContent > 0 && m_contentReceived >= m_pauseAfterContent) {
            m_pauseAfterContent = 0;
            pauseReadingLocked(at);
        }
        if (m_contentRemaining == 0)
            finishWriteLocked();
        return;
    }

    // Bytes other than CR are echoed and collected. An LF that opens a line is echoed but dropped
    // from it.
    if (byte != '\r') {
        echoLocked(byte);
        // A line feed behind the carriage return of the command before starts no command.
        if (byte != '\n' || !m_line.isEmpty())
            m_line.append(byte);
        return;
    }
    const QByteArray line = m_line;
    m_line.clear();
    // The command is recorded with its CR, and waitForCommands is woken.
    m_commands.append(line + '\r');
    m_changed.notify_all();
    if (m_hangUpAfterCommands > 0 && --m_hangUpAfterCommands == 0) {
        hangUpLocked();
        return;
    }
    // The CR echo is queued before the answer, so it always leaves first.
    echoLocked(byte);
    answerLocked(line);
}

void ModemEmulator::echoLocked(char byte)
{
    if (m_echo && m_mode != Mode::Silent)
        enqueueLocked(QByteArray(1, byte));
}

void ModemEmulator::answerLocked(const QByteArray &line)
{
    if (m_mode == Mode::Silent)
        return;
    // A queued reply matching the command's prefix overrides the mode. Error mode answers every
    // other command with ERROR, and Silent answers nothing.
    if (const std::optional<QByteArray> queued = takeQueuedReplyLocked(line + '\r'))
        enqueueAnswerLocked(*queued);
    else if (m_mode == Mode::Error)
        enqueueAnswerLocked(errorAnswer);
    else
        enqueueAnswerLocked(normalAnswerLocked(line));
}

QByteArray ModemEmulator::normalAnswerLocked(const QByteArray &line)
{
    // The command word is case-insensitive, as on a real modem; names stay raw bytes.
    const qsizetype equals = line.indexOf('=');
    // Only the part before '=' is upper-cased; the argument keeps its exact bytes.
    const QByteArray word = (equals < 0 ? line : line.left(equals)).toUpper();
    if (equals < 0) {
        if (word == "AT")
            return okAnswer;
        if (word == "ATI")
            return QByteArrayLiteral("\r\nMorvella test modem\r\n") + okAnswer;
        if (word == "AT#LSCRIPT")
            return listingLocked();
        return errorAnswer;
    }

    const QByteArray argument = line.mid(equals + 1);
    // Takes one or two comma-separated decimals and stores the raw argument. For example "1,10" is
    // accepted, while "1,2,3" and an empty argument (one empty value) give ERROR.
    if (word == "AT#STARTMODESCR") {
        const QList<QByteArray> values = argument.split(',');
        if (values.size() > 2)
            return errorAnswer;
        for (const QByteArray &value : values) {
            if (!parseNumber(value))
                return errorAnswer;
        }
        m_startMode = argument;
        return okAnswer;
    }

    const std::optional<QuotedArgument> quoted = parseQuoted(argument);
    if (!quoted)
        return errorAnswer;
    // Records the name without checking that such a script is stored.
    if (word == "AT#ESCRIPT" && quoted->rest.isEmpty()) {
        m_enabledScript = quoted->name;
        return okAnswer;
    }
    // Deleting a name that is not stored answers ERROR, and the store is unchanged.
    if (word == "AT#DSCRIPT" && quoted->rest.isEmpty()) {
        const qsizetype index = indexOfLocked(quoted->name);
        if (index < 0)
            return errorAnswer;
        m_store.removeAt(index);
        return okAnswer;
    }
    // Accepts "name",size or "name",size,0|1, where 1 hides the script. A replaced script's size
    // counts as free: with 100 bytes free, replacing a 50-byte script allows up to 150.
    if (word == "AT#WSCRIPT" && quoted->rest.startsWith(',') && !quoted->name.isEmpty()) {
        const QList<QByteArray> values = quoted->rest.mid(1).split(',');
        const std::optional<qsizetype> size = parseNumber(values.first());
        if (!size || values.size() > 2 ||
            (values.size() == 2 && values.last() != "0" && values.last() != "1"))
            return errorAnswer;
        const qsizetype index = indexOfLocked(quoted->name);
        const qsizetype replaced = index < 0 ? 0 : m_store.at(index).content.size();
        if (*size > freeBytesLocked() + replaced)
            return errorAnswer;
        // Enters the content phase: the next size bytes are taken as the script.
        m_contentName = quoted->name;
        m_contentHidden = values.size() == 2 && values.last() == "1";
        m_content.clear();
        m_contentReceived = 0;
        m_contentRemaining = *size;
        if (*size > 0)
            return prompt;
        // Nothing is announced, so there is nothing to wait for: the empty script is stored and
        // the OK follows the prompt at once, before the writer could send anything.
        finishWriteLocked();
        return prompt + okAnswer;
    }
    return errorAnswer;
}

QByteArray ModemEmulator::listingLocked() const
{
    // Lists one line per script in store order, each with its name and byte count, then the free
    // bytes, then OK. Hidden scripts are listed too.
    QByteArray listing = "\r\n";
    for (const StoredScript &script : m_store)
        listing += "#LSCRIPT: \"" + script.name + "\"," +
                   QByteArray::number(script.content.size()) + "\r\n";
    listing += "#LSCRIPT: free bytes: " + QByteArray::number(freeBytesLocked()) + "\r\n";
    return listing + okAnswer;
}

// Called with the last content byte in (or at once for an empty file); the OK goes out alone,
// as the content is never echoed.
void ModemEmulator::finishWriteLocked()
{
    // Stores the script, replacing one of the same name in place or appending a new one.
    const qsizetype index = indexOfLocked(m_contentName);
    const StoredScript script{m_contentName, m_content, m_contentHidden};
    if (index < 0)
        m_store.append(script);
    else
        m_store[index] = script;
    m_content.clear();
    m_contentRemaining = 0;
    // Only a write that received content answers here; an empty one was answered with its prompt.
    if (m_contentReceived > 0)
        enqueueAnswerLocked(okAnswer);
}

std::optional<QByteArray> ModemEmulator::takeQueuedReplyLocked(const QByteArray &line)
{
    qsizetype best = -1;
    for (qsizetype i = 0; i < m_replyQueues.size(); ++i) {
        const ReplyQueue &queue = m_replyQueues.at(i);
        // The longest matching prefix wins; among equal lengths, the earliest queue wins.
        if (line.startsWith(queue.prefix) &&
            (best < 0 || queue.prefix.size() > m_replyQueues.at(best).prefix.size()))
            best = i;
    }
    if (best < 0)
        return std::nullopt;
    const QByteArray reply = m_replyQueues[best].replies.takeFirst();
    // An emptied queue is removed, so takeFirst never runs on an empty list.
    if (m_replyQueues.at(best).replies.isEmpty())
        m_replyQueues.removeAt(best);
    return reply;
}

void ModemEmulator::enqueueAnswerLocked(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    // A split position of -1 or beyond the answer means no split. For example, splitting
    // "\r\nOK\r\n" at 3 sends "\r\nO" after the answer delay and "K\r\n" after the split pause.
    if (m_splitPosition < 0 || m_splitPosition >= bytes.size()) {
        enqueueLocked(bytes, m_answerDelay);
        return;
    }
    // A pause after nothing is a longer delay.
    if (m_splitPosition > 0)
        enqueueLocked(bytes.left(m_splitPosition), m_answerDelay);
    // At position 0 nothing goes first, so the whole answer waits for the delay plus the split
    // pause.
    enqueueLocked(bytes.mid(m_splitPosition),
                  (m_splitPosition > 0 ? Clock::duration::zero() : m_answerDelay) + m_splitPause);
}

void ModemEmulator::enqueueLocked(const QByteArray &bytes, Clock::duration pauseBefore)
{
    // After a hang-up nothing is queued. queuedAt is taken now, and the start time is fixed later,
    // in pumpLocked.
    if (bytes.isEmpty() || m_master < 0)
        return;
    m_out.append({bytes, 0, Clock::now(), pauseBefore, {}, false});
}

void ModemEmulator::hangUpLocked()
{
    // Closes the master and drops pending output, a partial command and any content phase. It then
    // wakes hangUpNow and waitForCommands.
    closeFd(m_master);
    m_hungUp = true;
    m_hangUpRequested = false;
    m_out.clear();
    m_line.clear();
    m_content.clear();
    m_contentRemaining = 0;
    m_changed.notify_all();
}

qsizetype ModemEmulator::indexOfLocked(const QByteArray &name) const
{
    for (qsizetype i = 0; i < m_store.size(); ++i) {
        // Names compare as exact bytes, so case matters.
        if (m_store.at(i).name == name)
            return i;
    }
    return -1;
}

qsizetype ModemEmulator::freeBytesLocked() const
{
    qsizetype used = 0;
    for (const StoredScript &script : m_store)
        used += script.content.size();
    // The result is clamped at zero, since storeFile can seed more than the capacity.
    return std::max<qsizetype>(capacity - used, 0);
}
