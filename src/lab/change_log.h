#pragma once
// What the archive keeps of every change made to an entry after it was recorded, and how the archive window
// and rutlab-archive show it.
#include <QString>
#include <QtGlobal>

// One correction of an entry's C2: the value before and after, who (user@PC) and when (ISO 8601 UTC).
struct C2Correction {
    double oldC2 = 1, newC2 = 1;
    QString by, at;
};

// One line of the change log: an append-only record of every change made to an entry after it was
// recorded, and of its recording. when is ISO 8601 UTC; host and user made it; action is a fixed English word
// ("record" with the field "origin" and how it came, e.g. "import"; "correct"; "remove"); field names what
// changed ("c2"; empty for a removal); old and new value as texts.
struct ChangeLogLine {
    qint64 id = 0;
    qint64 testId = 0;
    QString when, host, user, action, field, oldValue, newValue, reason;
};
// The line as the archive window and rutlab-archive show it, in Chinese.
QString changeLogText(const ChangeLogLine &line);

// A line of the change log made now, on this PC, by this user.
ChangeLogLine logLineNow(const QString &action, const QString &reason = QString());
