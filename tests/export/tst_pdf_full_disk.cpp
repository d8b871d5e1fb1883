// A PDF export on a full disk: the report PDF, print to PDF, the evaluation PDF and `rutlab-archive evaluate
// --pdf` all write a temporary file beside the target first. The PDF engine reports no failed write, so a
// full disk used to cut the old PDF into an unreadable stump and report success; now the old file stays
// byte for byte, the message says why, and the command line ends with a failure status.
#include "archive/archive_files.h"
#include "export/evaluation_report.h"
#include "export/report_pdf.h"
#include "report/report_printer.h"
#include "support/private_mounts.h"
#include "support/pdf_text.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Outcome {
    bool ok = false;
    QString message;
};

} // namespace

class TestPdfFullDisk : public QObject {
    Q_OBJECT
    QTemporaryDir m_mountPoint;
    QTemporaryDir m_work; // the archive of the command line, outside the small file system
    fixture::PrivateMounts m_mounts;

    // One export of the writer named to target, as the program makes it.
    Outcome exportTo(const QString &writer, const QString &target)
    {
        Outcome o;
        RutRecord record = fixture::record(fixture::Specimen{});
        if (writer == QLatin1String("report PDF")) {
            QStringList written;
            o.ok = exportReportPdf(record, false, target, &written, &o.message);
        } else if (writer == QLatin1String("print to PDF")) {
            qputenv("RUTLAB_PRINT_PDF", QFile::encodeName(target));
            o.ok = printReport(record, false, &o.message);
            qunsetenv("RUTLAB_PRINT_PDF");
        } else if (writer == QLatin1String("evaluation PDF")) {
            const std::vector<std::vector<ReportOp>> pages{
                {ReportOp::textAt(1000, 1000, 16, QStringLiteral("沥青混合料车辙试验动稳定度评定"))},
                {ReportOp::textAt(1000, 1000, 12, QStringLiteral("第 2 页"))}};
            o.ok = printEvaluationSummary(pages, target, &o.message);
        } else {
            QProcess p;
            p.setProgram(QStringLiteral(RUTLAB_ARCHIVE_TOOL));
            p.setArguments({QStringLiteral("--db"), m_work.filePath(QStringLiteral("a.sqlite")), QStringLiteral("evaluate"),
                            QStringLiteral("--pdf"), target, QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
            p.start();
            if (!p.waitForFinished(120000))
                qFatal("rutlab-archive did not finish");
            o.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
            o.message = QString::fromLocal8Bit(p.readAllStandardError());
        }
        return o;
    }

private slots:
    // A small file system of its own, in a mount namespace of this process (and of the command line it
    // starts) so nothing outside sees it.
    void initTestCase()
    {
        // Three parallel specimens in an archive, for the command line.
        const float ds[] = {1000, 1100, 1200};
        for (int i = 0; i < 3; ++i) {
            fixture::Specimen s;
            s.specimenNumber = QStringLiteral("A-0%1").arg(i + 1);
            s.ds = ds[i];
            fixture::write(m_work.filePath(QStringLiteral("lab")), QStringLiteral("a%1.txt").arg(i + 1), fixture::consistent(s));
        }
        QProcess p;
        p.start(QStringLiteral(RUTLAB_ARCHIVE_TOOL), {QStringLiteral("--db"), m_work.filePath(QStringLiteral("a.sqlite")),
                                                      QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("1.0"),
                                                      m_work.filePath(QStringLiteral("lab"))});
        QVERIFY(p.waitForFinished(120000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());

        if (m_mounts.enter())
            m_mounts.mountTmpfs(m_mountPoint.path(), "2m");
    }

    void oldPdfSurvivesAFullDisk_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::newRow("导出报告PDF") << "report PDF";
        QTest::newRow("print to PDF") << "print to PDF";
        QTest::newRow("evaluation PDF of the archive window") << "evaluation PDF";
        QTest::newRow("rutlab-archive evaluate --pdf") << "command line";
    }

    void oldPdfSurvivesAFullDisk()
    {
        if (!m_mounts.mounted())
            QSKIP(qPrintable(m_mounts.why()));
        QFETCH(QString, writer);
        const QString folder = m_mountPoint.path() + QStringLiteral("/out");
        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(QDir().mkpath(folder));
        const QString target = folder + QStringLiteral("/old.pdf");

        // A good PDF at the target, made by the same export while there is room (the replacement itself works).
        Outcome first = exportTo(writer, target);
        QVERIFY2(first.ok, qPrintable(first.message));
        const QByteArray before = readBytes(target);
        QVERIFY(before.trimmed().endsWith("%%EOF"));
        QVERIFY(!testui::pdfText(target).trimmed().isEmpty());

        const QString filler = fixture::fillUp(m_mountPoint.path());
        QVERIFY(!filler.isEmpty());
        const Outcome full = exportTo(writer, target);
        QVERIFY(QFile::remove(filler));

        QVERIFY(!full.ok); // the command line's exit status is not 0
        QVERIFY2(full.message.contains(QStringLiteral("磁盘已满")), qPrintable(full.message));
        QCOMPARE(readBytes(target), before);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("old.pdf")});
    }
};

QTEST_MAIN(TestPdfFullDisk)
#include "tst_pdf_full_disk.moc"
