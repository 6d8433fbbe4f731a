#pragma once

#include <QtGlobal>

// Tells one connection of the port from the next. Every open and every close of the port begins
// a new session, so that work begun on one connection sees it end, even when a Connect has opened
// the port again since: the work keeps a mark of the session it began on and asks it.
class LineSession
{
public:
    class Mark
    {
    public:
        // True while the port has been neither opened nor closed since the mark was taken.
        bool isCurrent() const { return number == session->number; }

    private:
        friend class LineSession;
        explicit Mark(const LineSession &session) : session(&session), number(session.number) {}

        const LineSession *session;
        quint64 number;
    };

    Mark mark() const { return Mark(*this); }
    // The port opened or closed.
    void next() { ++number; }

private:
    quint64 number = 0;
};
