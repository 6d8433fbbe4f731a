#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The part of a system port name that marks a serial port the tool lists: "COM" on Windows,
// "tty" on systems that name their ports ttyS0, ttyUSB0, ttyACM0.
QString serialPortMarker();

// Names that contain "//" first; then shorter names first (COM2 before COM10); names of equal
// length in ascending order of their UTF-16 code units.
bool portNameLessThan(const QString &a, const QString &b);

struct ListedPort
{
    QString systemName; // the name as the system gives it, by which the list is sorted
    QString shownName;  // from the first marker on: what the port list shows and opens
};

// The ports of the system whose names contain the marker (case-sensitive), in their sorted order.
QList<ListedPort> listPorts(const QStringList &systemNames, const QString &marker);
