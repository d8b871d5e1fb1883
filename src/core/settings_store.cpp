#include "core/settings_store.h"

#include "core/atomic_file.h"
#include "core/file_errors.h"
#include "core/gbk.h"
#include "core/numbers.h"

#include <QList>
#include <optional>

namespace {
const QByteArray kSection = QByteArrayLiteral("Record");
// Some editors begin a saved file with the UTF-8 byte-order mark; it is no part of the first line.
const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

QByteArray withoutByteOrderMark(const QByteArray &bytes)
{
    return bytes.startsWith(kByteOrderMark) ? bytes.mid(kByteOrderMark.size()) : bytes;
}

// The file is worked on as bytes, one line at a time: only the line of the key written is ever re-encoded,
// so a foreign line with bytes that are not code page 936 comes back exactly as it was.
QByteArray withoutCr(const QByteArray &line) { return line.endsWith('\r') ? line.chopped(1) : line; }

bool isSectionLine(const QByteArray &line, QByteArray *name)
{
    const QByteArray t = withoutCr(line).trimmed();
    if (!t.startsWith('['))
        return false;
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return false;
    *name = t.mid(1, close - 1).trimmed();
    return true;
}

// Key name of a "key=value" line, or nullopt for comments and other lines.
std::optional<QByteArray> keyOf(const QByteArray &line)
{
    const QByteArray t = withoutCr(line).trimmed();
    if (t.isEmpty() || t.startsWith(';'))
        return std::nullopt;
    const qsizetype eq = t.indexOf('=');
    if (eq <= 0)
        return std::nullopt;
    return t.left(eq).trimmed();
}

bool sameName(const QByteArray &a, const QByteArray &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QString valueOf(const QByteArray &line)
{
    const QByteArray l = withoutCr(line);
    QString v = gbk::decode(l.mid(l.indexOf('=') + 1)).trimmed();
    if (v.size() >= 2 && ((v.startsWith(QLatin1Char('"')) && v.endsWith(QLatin1Char('"')))
                          || (v.startsWith(QLatin1Char('\'')) && v.endsWith(QLatin1Char('\'')))))
        v = v.mid(1, v.size() - 2);
    return v;
}

// A file saved as UTF-16 (Notepad's "Unicode") has a NUL in every other byte: no key would ever be
// found in it, so it is named as unreadable instead of silently read as all defaults.
bool looksUtf16(const QByteArray &bytes)
{
    return bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF") || bytes.left(64).contains('\0');
}

const char *const kUtf16Reason = "文件是 UTF-16（Unicode）编码，本程序只读 ANSI（GBK）编码的设置文件";

// Old Mac-style files end their lines with CR alone; they are read and written as such.
bool crOnly(const QByteArray &bytes) { return !bytes.contains('\n') && bytes.contains('\r'); }

SettingsStore::FileState stateOf(files::ReadStatus status)
{
    switch (status) {
    case files::ReadStatus::Ok:
        return SettingsStore::FileState::Read;
    case files::ReadStatus::Missing:
        return SettingsStore::FileState::Missing;
    default:
        return SettingsStore::FileState::Unreadable;
    }
}
} // namespace

SettingsStore::SettingsStore(QString filePath) : m_filePath(std::move(filePath)), m_cache(std::make_shared<Cache>()) {}

const SettingsStore::Cache &SettingsStore::loaded() const
{
    if (!m_cache->loaded) {
        files::BoundedRead r = files::readBounded(m_filePath, kMaxFileSize);
        m_cache->state = stateOf(r.status);
        m_cache->reason = r.reason;
        if (m_cache->state == FileState::Read && looksUtf16(r.bytes)) {
            m_cache->state = FileState::Unreadable;
            m_cache->reason = QString::fromUtf8(kUtf16Reason);
            r.bytes.clear();
        }
        if (crOnly(r.bytes))
            r.bytes.replace('\r', '\n');
        m_cache->bytes = std::move(r.bytes);
        m_cache->loaded = true;
    }
    return *m_cache;
}

SettingsStore::FileState SettingsStore::fileState() const { return loaded().state; }

QString SettingsStore::unreadableReason() const { return loaded().reason; }

std::optional<QString> SettingsStore::find(const QByteArray &section, const QString &key) const
{
    const Cache &c = loaded();
    const QByteArray wanted = key.toUtf8();
    bool inSection = false;
    for (const QByteArray &line : withoutByteOrderMark(c.bytes).split('\n')) {
        QByteArray name;
        if (isSectionLine(line, &name)) {
            inSection = sameName(name, section);
            continue;
        }
        if (!inSection)
            continue;
        const auto k = keyOf(line);
        if (k && sameName(*k, wanted))
            return valueOf(line);
    }
    return std::nullopt;
}

QString SettingsStore::readSetting(const QString &key, int room) const
{
    return find(kSection, key).value_or(QString::fromLatin1(kDefaultText)).left(room);
}

QString SettingsStore::readOther(const QString &section, const QString &key) const
{
    return find(section.toUtf8(), key).value_or(QString());
}

double SettingsStore::readNumber(const QString &key, int room) const
{
    const auto v = num::parse(readSetting(key, room));
    return v ? *v : 2.0;
}

bool SettingsStore::writeSetting(const QString &key, const QString &text, QString *why) const
{
    // Fresh from disk: another window or program may have changed other keys since start-up.
    const files::BoundedRead current = files::readBounded(m_filePath, kMaxFileSize);
    if (stateOf(current.status) == FileState::Unreadable) {
        if (why)
            *why = current.reason;
        return false;
    }
    // Not rewritten: a line in GBK among UTF-16 would spoil the file for the editor it came from.
    if (looksUtf16(current.bytes)) {
        if (why)
            *why = QString::fromUtf8(kUtf16Reason);
        return false;
    }
    // A mark the file began with stays in front of it.
    const bool marked = current.bytes.startsWith(kByteOrderMark);
    // CR alone is worked on as LF and turned back at the end (GBK text never holds the byte 13 or 10).
    const bool cr = crOnly(current.bytes);
    QByteArray original = withoutByteOrderMark(current.bytes);
    if (cr)
        original.replace('\r', '\n');
    const QByteArray eol = original.isEmpty() || original.contains("\r\n") ? QByteArrayLiteral("\r\n")
                                                                            : QByteArrayLiteral("\n");
    QList<QByteArray> lines = original.split('\n');
    bool hadFinalNewline = original.endsWith('\n');
    if (hadFinalNewline)
        lines.removeLast();
    if (original.isEmpty())
        lines.clear();

    const QByteArray wanted = key.toUtf8();
    const QByteArray encodedText = gbk::encode(text);
    int sectionStart = -1;
    int lastInSection = -1; // last non-blank line of the section
    bool inSection = false;
    bool done = false;
    for (int i = 0; i < lines.size() && !done; ++i) {
        QByteArray name;
        if (isSectionLine(lines[i], &name)) {
            if (inSection)
                break;
            inSection = sameName(name, kSection);
            if (inSection) {
                sectionStart = i;
                lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (!withoutCr(lines[i]).trimmed().isEmpty())
            lastInSection = i;
        const auto k = keyOf(lines[i]);
        if (k && sameName(*k, wanted)) {
            const bool cr = lines[i].endsWith('\r');
            lines[i] = *k + '=' + encodedText + (cr ? QByteArrayLiteral("\r") : QByteArray());
            done = true;
        }
    }
    if (!done) {
        const QByteArray newLine = wanted + '=' + encodedText;
        const QByteArray lineEnd = eol == "\r\n" ? QByteArrayLiteral("\r") : QByteArray();
        const int at = sectionStart >= 0 ? lastInSection + 1 : int(lines.size());
        // The last line had no line end; it gets the file's own before a line follows it.
        const bool atEnd = at == lines.size();
        if (atEnd && !hadFinalNewline && !lines.isEmpty() && !lines.last().endsWith('\r'))
            lines.last() += lineEnd;
        if (sectionStart >= 0) {
            lines.insert(at, newLine + lineEnd);
        } else {
            lines << '[' + kSection + ']' + lineEnd << newLine + lineEnd;
        }
        // A line added at the end ends like the others; one added inside leaves the file's end as it was.
        if (atEnd)
            hadFinalNewline = true;
    }

    QByteArray body = lines.join('\n');
    if (hadFinalNewline)
        body += '\n';
    QByteArray out = (marked ? kByteOrderMark : QByteArray()) + (cr ? QByteArray(body).replace('\n', '\r') : body);
    QString reason;
    if (!writeFileAtomically(m_filePath, out, &reason)) {
        if (why)
            *why = reason;
        return false;
    }
    m_cache->state = FileState::Read;
    m_cache->reason.clear();
    m_cache->bytes = (marked ? kByteOrderMark : QByteArray()) + body;
    m_cache->loaded = true;
    return true;
}
