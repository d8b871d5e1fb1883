#include "archive/archive_import.h"

#include "core/file_errors.h"
#include "core/platform_files.h"

#include "archive/archive_sql.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QtConcurrent/QtConcurrentMap>

namespace {

// A test data file holds at most 20001 rows of six numbers and 18 short strings; anything far larger is
// something else and is not read into memory.

struct Looked {
    enum class Kind { Entry, Known, NotTestFile, Unreadable, Cancelled };
    Kind kind = Kind::NotTestFile;
    TestEntry entry;
    QString why; // Unreadable, or a test file (*.txt) that is not taken: why
};

// Test data files are saved as <name>.txt; another file that does not parse is not worth naming.
bool looksLikeTestFile(const QString &path)
{
    return QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
}

Looked lookAt(const QString &path, const QSet<QByteArray> &known, float c2, const std::optional<validity::Thresholds> &limits,
              const std::atomic_bool *cancel)
{
    Looked out;
    if (cancel && cancel->load()) {
        out.kind = Looked::Kind::Cancelled;
        return out;
    }
    // Regular files only, through the bounded reader: a link to /dev/zero or to a pipe is refused, never
    // read without end or waited on. A folder here is one the listing could not open.
    if (QFileInfo(path).isDir()) {
        files::FileFailure failure{files::FileError::AccessDenied, {}};
        files::canListFolder(path, &failure);
        out.kind = Looked::Kind::Unreadable;
        out.why = QStringLiteral("文件夹无法打开，%1").arg(files::chineseReason(failure));
        return out;
    }
    const files::BoundedRead read = files::readBounded(path, kMaxDataFileBytes);
    if (read.status == files::ReadStatus::TooLarge) {
        out.why = QStringLiteral("文件过大，不是试验文件");
        return out;
    }
    if (read.status != files::ReadStatus::Ok) {
        out.kind = Looked::Kind::Unreadable;
        out.why = read.status == files::ReadStatus::Missing ? QStringLiteral("找不到文件（已被删除，或是失效的链接）")
                                                            : read.reason;
        return out;
    }
    const QByteArray &bytes = read.bytes;
    const QByteArray hash = sha256Hex(bytes);
    if (known.contains(hash)) {
        out.kind = Looked::Kind::Known;
        return out;
    }
    QString why;
    const std::optional<LoadedTest> test = parseDataFile(bytes, &why);
    if (!test) {
        out.why = why;
        return out;
    }
    out.kind = Looked::Kind::Entry;
    out.entry = testEntryFromFile(path, bytes, *test, c2, EntryOrigin::Import, std::nullopt, limits);
    // The mixture, when the header names one and only one; nothing else is guessed from the texts.
    out.entry.specimenData.mixtureType =
        mixtureDesignation(QStringList{out.entry.project, out.entry.testNumber, out.entry.specimenNumber}.join(QLatin1Char('\n')));
    return out;
}

} // namespace

bool listImportFiles(const QStringList &folders, QStringList *files, QString *error)
{
    files->clear();
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (!info.isDir()) {
            if (error)
                *error = QStringLiteral("找不到文件夹：%1").arg(QDir::toNativeSeparators(folder));
            return false;
        }
        QStringList found;
        QDirIterator it(info.absoluteFilePath(), QDir::Files | QDir::Dirs | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The iterator passes silently over a folder it cannot list: such a folder is listed itself, so
            // the import names it among what it could not read. Links to folders are not followed.
            if (it.fileInfo().isDir() && (it.fileInfo().isSymLink() || files::canListFolder(path, nullptr)))
                continue;
            found << path;
        }
        found.sort();
        *files << found;
    }
    return true;
}

namespace {

// Writes a batch's entries in transactions short enough for other PCs writing the same archive: each holds
// the archive's lock only as long as its rows take, split smaller when they take longer than the budget.
// Another writer holding the lock too long is waited for with growing pauses; entries that still cannot be
// written are named in notWritten and the import goes on (importing again adds exactly them). Any other
// failure stops the import (false).
// chunk: the entries written in one transaction, carried from batch to batch as it fitted the budget.
bool writeEntries(ArchiveStore &store, const std::vector<TestEntry> &entries, const ImportOptions &options,
                  const std::atomic_bool *cancel, int &chunk, int *added, std::vector<QString> *notWritten, QString *error)
{
    *added = 0;
    size_t at = 0;
    while (at < entries.size()) {
        const size_t n = std::min(entries.size() - at, size_t(chunk));
        const std::vector<TestEntry> part(entries.begin() + std::ptrdiff_t(at), entries.begin() + std::ptrdiff_t(at + n));
        int partAdded = 0;
        QString why;
        QElapsedTimer took;
        took.start();
        bool written = store.addEntries(part, &partAdded, &why);
        for (int attempt = 0; !written && store.lastFault() == archive_sql::Fault::Busy
                              && attempt < int(options.busyPausesMs.size()); ++attempt) {
            // Shorter transactions from now on, and a pause that lets the other writer finish.
            chunk = std::max(1, chunk / 2);
            QDeadlineTimer pause(options.busyPausesMs[size_t(attempt)]);
            while (!pause.hasExpired() && !(cancel && cancel->load()))
                QThread::msleep(50);
            if (cancel && cancel->load())
                break;
            took.restart();
            written = store.addEntries(part, &partAdded, &why);
        }
        if (!written && store.lastFault() != archive_sql::Fault::Busy) {
            *error = why;
            return false;
        }
        if (!written) {
            for (const TestEntry &e : part)
                notWritten->push_back(e.path);
        } else {
            *added += partAdded;
            const qint64 ms = took.elapsed();
            if (ms > options.lockBudgetMs)
                chunk = std::max(1, chunk / 2);
            else if (ms < options.lockBudgetMs / 4)
                chunk = std::min(std::max(1, options.batchSize), chunk * 2);
        }
        at += n;
    }
    return true;
}

} // namespace

ImportResult importFolders(ArchiveStore &store, const QStringList &folders, const ImportOptions &options,
                           const std::function<void(const ImportProgress &)> &progress,
                           const std::atomic_bool *cancel)
{
    ImportResult result;
    QStringList files;
    if (!listImportFiles(folders, &files, &result.error))
        return result;
    result.total = int(files.size());

    // The hashes known when the import began. Files of the same bytes met during the import are parsed, and
    // the archive keeps one entry of them (addEntries counts the others as known).
    const std::optional<QSet<QByteArray>> known = store.knownHashes(&result.error);
    if (!known)
        return result;

    // The limits the files are judged under; an import under limits that cannot be read would leave every
    // file unjudged for good, so it does not start.
    const std::optional<validity::Thresholds> limits = store.validityThresholds(&result.error);
    if (!limits)
        return result;
    // The register the files' calibrations are judged against: a file's test date says which record was in
    // force; the table it was converted with is not known, so it is not compared.
    const std::optional<std::vector<calibration::Record>> records = store.calibrations(&result.error);
    if (!records)
        return result;

    const int batchSize = std::max(1, options.batchSize);
    const float c2 = options.c2.value_or(1.0f);
    const QSet<QByteArray> &knownAtStart = *known;
    // Batches are read and parsed on the archive's own threads (never Qt's global pool: the window paints
    // with that one), the next batch while this thread writes the one before: one writer, parsing on every
    // core, the disk and the parsers never waiting for the archive.
    auto lookAtBatch = [&knownAtStart, c2, &limits, &records, cancel](const QStringList &batch) {
        return QtConcurrent::mapped(archivePool(), batch, [&knownAtStart, c2, &limits, &records, cancel](const QString &path) {
            Looked looked = lookAt(path, knownAtStart, c2, limits, cancel);
            if (looked.kind == Looked::Kind::Entry)
                looked.entry.calibration = calibrationOfEntry(looked.entry, *records, {});
            return looked;
        });
    };
    int chunk = batchSize; // the transaction size that keeps within the lock budget
    QFuture<Looked> ahead;
    if (!files.isEmpty())
        ahead = lookAtBatch(files.mid(0, batchSize));
    for (int start = 0; start < files.size(); start += batchSize) {
        if (cancel && cancel->load()) {
            result.cancelled = true;
            break;
        }
        const QStringList batch = files.mid(start, batchSize);
        const QList<Looked> looked = ahead.results();
        ahead = start + batchSize < files.size() ? lookAtBatch(files.mid(start + batchSize, batchSize)) : QFuture<Looked>();

        std::vector<TestEntry> entries;
        std::vector<RejectedFile> batchRejected;
        int batchKnown = 0, batchSkipped = 0, batchNotParsed = 0, batchFailed = 0;
        bool cancelledInside = false;
        for (int i = 0; i < looked.size(); ++i) {
            const Looked &l = looked[i];
            switch (l.kind) {
            case Looked::Kind::Entry: entries.push_back(l.entry); break;
            case Looked::Kind::Known: ++batchKnown; break;
            case Looked::Kind::NotTestFile:
                if (!looksLikeTestFile(batch[i])) {
                    ++batchSkipped;
                    break;
                }
                ++batchNotParsed;
                batchRejected.push_back({batch[i], l.why});
                break;
            case Looked::Kind::Unreadable:
                ++batchFailed;
                batchRejected.push_back({batch[i], l.why});
                break;
            case Looked::Kind::Cancelled: cancelledInside = true; break;
            }
        }
        // A batch that a cancel cut short is not written at all, so the counts stay those of whole batches.
        if (cancelledInside) {
            result.cancelled = true;
            break;
        }
        if (!entries.empty() && !options.c2) {
            result.needsC2 = true;
            result.error = QStringLiteral("试验记录中还没有这个文件，需要指定C2（1.0 或 0.8）：%1")
                               .arg(QDir::toNativeSeparators(entries.front().path));
            break;
        }
        int added = 0;
        std::vector<QString> notWritten;
        if (!writeEntries(store, entries, options, cancel, chunk, &added, &notWritten, &result.error))
            break;
        for (QString &path : notWritten)
            result.notImported.push_back(std::move(path));
        result.added += added;
        // Files of the same bytes within one batch are one entry: the others count as known.
        result.known += batchKnown + int(entries.size()) - added;
        result.skipped += batchSkipped;
        result.rejected += batchNotParsed;
        result.failed += batchFailed;
        result.rejectedFiles.insert(result.rejectedFiles.end(), batchRejected.begin(), batchRejected.end());
        result.done += int(batch.size());
        if (progress)
            progress(result);
    }
    // A batch read ahead of a stop (cancel, failure) is not written; its readers finish before the set of
    // known hashes they use goes.
    ahead.cancel();
    ahead.waitForFinished();
    return result;
}

QString importSummary(const ImportResult &r)
{
    QString text = QStringLiteral("共找到 %1 个文件：新增 %2 个试验记录，%3 个已在试验记录中，%4 个不是试验文件")
                       .arg(r.total)
                       .arg(r.added)
                       .arg(r.known)
                       .arg(r.skipped);
    if (r.rejected > 0)
        text += QStringLiteral("，%1 个试验文件无法导入").arg(r.rejected);
    if (r.failed > 0)
        text += QStringLiteral("，%1 个无法读取").arg(r.failed);
    text += QStringLiteral("。");
    if (r.cancelled)
        text += QStringLiteral("导入已取消，已处理 %1 个文件。").arg(r.done);
    if (!r.notImported.empty())
        text += QStringLiteral("%1 个试验文件因试验记录库正被其他计算机写入而未能导入，再次导入同一文件夹即可补上。")
                    .arg(r.notImported.size());
    if (!r.error.isEmpty())
        text += QLatin1Char('\n') + r.error;
    return text;
}

QString importRejectList(const ImportResult &result)
{
    QStringList lines;
    for (const RejectedFile &f : result.rejectedFiles)
        // One line a file: a name with a line end or a terminal's escape in it is shown, not obeyed.
        lines << QStringLiteral("%1：%2").arg(files::visibleText(QDir::toNativeSeparators(f.path)), f.reason);
    for (const QString &path : result.notImported)
        lines << QStringLiteral("%1：试验记录库正被其他计算机写入，未能导入").arg(files::visibleText(QDir::toNativeSeparators(path)));
    return lines.join(QLatin1Char('\n'));
}
