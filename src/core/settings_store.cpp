#include "core/settings_store.h"

#include "core/atomic_file.h"
#include "core/gbk.h"
#include "core/numbers.h"

#include <QFile>
#include <QStringList>
#include <optional>

namespace {
const QString kSection = QStringLiteral("Record");

bool isSectionLine(const QString &line, QString *name)
{
    const QString t = line.trimmed();
    if (!t.startsWith(QLatin1Char('[')))
        return false;
    const int close = t.indexOf(QLatin1Char(']'));
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Key name of a "key=value" line, or nullopt for comments and other lines.
std::optional<QString> keyOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return std::nullopt;
    const int eq = t.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return std::nullopt;
    return t.left(eq).trimmed();
}

QString valueOf(const QString &line)
{
    QString v = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    return v;
}
} // namespace

SettingsStore::SettingsStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString SettingsStore::readSetting(const QString &key, int room) const
{
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString::fromLatin1(kDefaultText);
    const QStringList lines = gbk::decode(file.readAll()).split(QLatin1Char('\n'));
    bool inSection = false;
    for (const QString &raw : lines) {
        const QString line = raw.endsWith(QLatin1Char('\r')) ? raw.chopped(1) : raw;
        QString name;
        if (isSectionLine(line, &name)) {
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const auto k = keyOf(line);
        if (k && k->compare(key, Qt::CaseInsensitive) == 0)
            return valueOf(line).left(room);
    }
    return QString::fromLatin1(kDefaultText);
}

double SettingsStore::readNumber(const QString &key, int room) const
{
    const auto v = num::parse(readSetting(key, room));
    return v ? *v : 2.0;
}

bool SettingsStore::writeSetting(const QString &key, const QString &text) const
{
    QByteArray original;
    {
        QFile file(m_filePath);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                return false;
            original = file.readAll();
        }
    }
    const QString eol = original.isEmpty() || original.contains("\r\n") ? QStringLiteral("\r\n")
                                                                         : QStringLiteral("\n");
    QStringList lines = gbk::decode(original).split(QLatin1Char('\n'));
    bool hadFinalNewline = original.endsWith('\n');
    if (hadFinalNewline)
        lines.removeLast();
    if (original.isEmpty())
        lines.clear();
    for (QString &l : lines)
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);

    const QString newLine = key + QLatin1Char('=') + text;
    int sectionStart = -1;
    int lastInSection = -1; // last non-blank line of the section
    bool inSection = false;
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        QString name;
        if (isSectionLine(lines[i], &name)) {
            if (inSection)
                break;
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            if (inSection) {
                sectionStart = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!lines[i].trimmed().isEmpty())
            lastInSection = i;
        const auto k = keyOf(lines[i]);
        if (k && k->compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = *k + QLatin1Char('=') + text;
            done = true;
        }
    }
    if (!done) {
        if (sectionStart >= 0) {
            lines.insert(lastInSection + 1, newLine);
        } else {
            lines << QLatin1Char('[') + kSection + QLatin1Char(']') << newLine;
        }
        hadFinalNewline = true;
    }

    QString out = lines.join(eol);
    if (hadFinalNewline)
        out += eol;
    return writeFileAtomically(m_filePath, gbk::encode(out));
}
