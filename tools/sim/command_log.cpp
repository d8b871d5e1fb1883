/*
 * Cuts a byte stream into five- or ten-byte commands, holding an incomplete tail between calls,
 * and logs commands as lines of decimal numbers.
 */
#include "sim/command_log.h"

#include <QFile>
#include <QStringList>

namespace {
constexpr int kChannelCommand = 33; // the one ten-byte command
}

std::vector<QByteArray> CommandSplitter::feed(const QByteArray &bytes)
{
    m_buffer += bytes;
    std::vector<QByteArray> commands;
    while (!m_buffer.isEmpty()) {
        // The first byte alone sets the length: 33, 1, 2 waits for seven more bytes.
        const int length = uchar(m_buffer[0]) == kChannelCommand ? 10 : 5;
        if (m_buffer.size() < length)
            break;
        commands.push_back(m_buffer.left(length));
        m_buffer.remove(0, length);
    }
    return commands;
}

QByteArray CommandSplitter::takeRest()
{
    // The swap empties the buffer, so the next feed starts a new command.
    QByteArray rest;
    rest.swap(m_buffer);
    return rest;
}

QByteArray commandLine(const QByteArray &command)
{
    QStringList parts;
    for (const char b : command)
        parts << QString::number(uchar(b));
    return parts.join(QStringLiteral(", ")).toLatin1();
}

bool CommandLog::open(const QString &path)
{
    // An empty path counts as success and opens nothing.
    if (path.isEmpty())
        return true;
    m_file = std::fopen(QFile::encodeName(path).constData(), "w");
    return m_file != nullptr;
}

CommandLog::~CommandLog()
{
    if (m_file && m_file != stdout)
        std::fclose(m_file);
}

void CommandLog::write(const QByteArray &command)
{
    if (!m_file)
        return;
    std::fprintf(m_file, "%s\n", commandLine(command).constData());
    // Flushed per command, so finished lines outlast a crash.
    std::fflush(m_file);
}
