#pragma once
// Splits the bytes the program writes into commands (five bytes, opcode 33 ten) and logs each command as
// one line of decimal bytes, "24, 21, 79, 0, 0", flushed at once so a test can read it back meanwhile.
#include <QByteArray>
#include <QString>
#include <cstdio>
#include <vector>

class CommandSplitter {
public:
    std::vector<QByteArray> feed(const QByteArray &bytes);
    // An incomplete command left on its own: handed out as it is, so nothing received goes unlogged.
    QByteArray takeRest();
    bool hasRest() const { return !m_buffer.isEmpty(); }

private:
    QByteArray m_buffer;
};

QByteArray commandLine(const QByteArray &command);

class CommandLog {
public:
    // An empty path logs to stdout.
    bool open(const QString &path);
    ~CommandLog();
    void write(const QByteArray &command);

private:
    std::FILE *m_file = stdout;
};
