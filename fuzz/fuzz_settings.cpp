// system.ini: any bytes as the file, read through every key; then one key written and read back, with
// every other key of [Record] still reading as before. Integers come from the end of the input, the
// written text from its front, and the rest is the file.
#include "fuzz_support.h"

#include "core/gbk.h"
#include "core/settings_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kKeys[] = {QStringLiteral("value"), QStringLiteral("value1"), QStringLiteral("value2"),
                         QStringLiteral("value3"), QStringLiteral("value4"), QStringLiteral("value5"),
                         QStringLiteral("Value3"), QStringLiteral("other key")};
constexpr int kRoom = 1 << 20; // more than any input, so a read shows the whole stored text

const QString &iniPath()
{
    // Every write ends in an fsync (QSaveFile), so keep the scratch file in memory where there is a tmpfs.
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/rutlab-fuzz-XXXXXX")
                                                                       : QDir::tempPath() + QStringLiteral("/rutlab-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("system.ini"));
    return path;
}

void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the scratch file");
    FUZZ_CHECK(f.write(bytes) == bytes.size(), "short scratch write");
}

QByteArray readRaw(const QString &path)
{
    QFile f(path);
    FUZZ_CHECK(f.open(QIODevice::ReadOnly), "cannot read the scratch file back");
    return f.readAll();
}

// A write touches the bytes of one line: the key's own line is replaced, or one line (with the section
// heading when there was none) is added; where the file ended without a line end, that line gains one.
// Every other line and section comes back byte for byte.
void checkOnlyOneLineChanged(const QByteArray &before, const QByteArray &after)
{
    // A file whose lines end in CR alone is kept so: its lines are what lies between the CRs.
    const char end = !before.contains('\n') && before.contains('\r') ? '\r' : '\n';
    const QList<QByteArray> o = before.split(end);
    const QList<QByteArray> n = after.split(end);
    qsizetype prefix = 0;
    while (prefix < o.size() && prefix < n.size() && o[prefix] == n[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < o.size() - prefix && suffix < n.size() - prefix && o[o.size() - 1 - suffix] == n[n.size() - 1 - suffix])
        ++suffix;
    const qsizetype oldMiddle = o.size() - prefix - suffix;
    const qsizetype newMiddle = n.size() - prefix - suffix;
    // At most: the last line gains its line end, a section heading and the key's line are added, and the
    // final empty piece after the new line end.
    FUZZ_CHECK(oldMiddle <= 1 && newMiddle - oldMiddle <= 3, "a write changed %d lines into %d:\n%s\n---\n%s", int(oldMiddle), int(newMiddle),
               before.toHex(' ').constData(), after.toHex(' ').constData());
    if (oldMiddle == 1 && o[prefix].contains('=') == false && !o[prefix].isEmpty())
        FUZZ_CHECK(n[prefix].startsWith(o[prefix]), "a line without a key was changed");
}

// A text that reads back as written: the reader trims, strips one pair of surrounding quotes and
// splits lines, and the file holds code page 936.
bool storable(const QString &text)
{
    if (text != text.trimmed() || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        return false;
    for (QChar q : {QLatin1Char('"'), QLatin1Char('\'')})
        if (text.size() >= 2 && text.startsWith(q) && text.endsWith(q))
            return false;
    return gbk::canEncode(text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int room = in.ConsumeIntegralInRange<int>(1, 300);
    const QString &key = kKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)];
    const QString text = gbk::decode(QByteArray::fromStdString(in.ConsumeRandomLengthString(64)));
    const QByteArray file = fuzz::bytesOf(in.ConsumeRemainingBytes<uint8_t>());

    writeRaw(iniPath(), file);
    const SettingsStore store(iniPath());
    QString before[std::size(kKeys)];
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const QString v = store.readSetting(kKeys[i], room);
        FUZZ_CHECK(v.size() <= room, "%s read %d characters through room %d", fuzz::show(kKeys[i]), int(v.size()), room);
        FUZZ_CHECK(std::isfinite(store.readNumber(kKeys[i], room)), "%s reads as a non-finite number", fuzz::show(kKeys[i]));
        before[i] = store.readSetting(kKeys[i], kRoom);
        FUZZ_CHECK(v == before[i].left(room), "room %d is not a prefix of the whole value", room);
    }

    if (!storable(text))
        return 0;
    // A file the store names unreadable (UTF-16, over the size limit) is never rewritten.
    if (store.fileState() == SettingsStore::FileState::Unreadable) {
        FUZZ_CHECK(!store.writeSetting(key, text), "a file named unreadable was written");
        FUZZ_CHECK(readRaw(iniPath()) == file, "a refused write changed the file");
        return 0;
    }
    FUZZ_CHECK(store.writeSetting(key, text), "writeSetting failed on a writable file");
    const QString back = store.readSetting(key, kRoom);
    FUZZ_CHECK(back == text, "%s: wrote \"%s\", read back \"%s\"", fuzz::show(key), fuzz::show(text), fuzz::show(back));
    checkOnlyOneLineChanged(file, readRaw(iniPath()));
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        if (kKeys[i].compare(key, Qt::CaseInsensitive) == 0)
            continue;
        const QString after = store.readSetting(kKeys[i], kRoom);
        FUZZ_CHECK(after == before[i], "file %s\nwriting %s changed %s from \"%s\" to \"%s\"", file.toHex(' ').constData(), fuzz::show(key),
                   fuzz::show(kKeys[i]), fuzz::show(before[i]), fuzz::show(after));
    }
    return 0;
}
