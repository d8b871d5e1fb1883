// rutlab-archive through the real executable: import, list, evaluate and export as a script uses them, on
// a file and on a server, the exit status of every kind of failure, and two imports writing the same archive
// at once.
#include "archive/archive_store.h"
#include "export/xlsx_export.h"
#include "archive_files.h"
#include "support/pdf_text.h"
#include "pg_server.h"
#include "support/xlsx_read.h"
#include "support/pdf_text.h"

#include "files/conversion_table.h"
#include "lab/archive_record.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

class TestRutlabArchive : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void importListEvaluateExport_data() { pg_server::addEngines(); }
    void importListEvaluateExport();
    void saveAndListEvaluations_data() { pg_server::addEngines(); }
    void saveAndListEvaluations();
    void settingsAreShownAndSet();
    void calibrationAddListWithdraw_data() { pg_server::addEngines(); }
    void calibrationAddListWithdraw();
    void reviewApproveReturn_data() { pg_server::addEngines(); }
    void reviewApproveReturn();
    void failures_data();
    void failures();
    void evaluateRefusesOrAsksForYes_data();
    void evaluateRefusesOrAsksForYes();
    void versionsAndShortTestsAreSaid();
    void rejectedFilesShowControlCharacters();
    void twoWritersAtOnce_data() { pg_server::addEngines(); }
    void twoWritersAtOnce();
    void killedImportKeepsWholeBatches();
    void fourPcsImportOverALabNetwork();

private:
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // An empty archive for the case's engine: a file in the temporary folder, or a new database on the server.
    QString archive(const QString &name) const
    {
        QFETCH(QString, engine);
        return engine == QLatin1String("postgresql") ? pg_server::freshDatabase(name)
                                                      : path(name + QStringLiteral(".sqlite"));
    }
};

namespace {

struct Run {
    int code = -1;
    QString out, err;
};

// user: the PC's user the tool records (through RUTLAB_OS_USER), else the environment's.
Run run(const QStringList &args, const QString &user = QString())
{
    QProcess p;
    p.setProgram(QStringLiteral(RUTLAB_ARCHIVE_TOOL));
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("RUTLAB_ARCHIVE"));
    if (!user.isEmpty())
        env.insert(QStringLiteral("RUTLAB_OS_USER"), user);
    p.setProcessEnvironment(env);
    p.start();
    if (!p.waitForFinished(120000))
        qFatal("rutlab-archive did not finish");
    Run r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // The tool writes the system's code page, as a console shows it (UTF-8 on Linux, 936 on a Chinese Windows).
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

// The three parallel specimens of one mixture and one of another.
void writeLab(const QString &folder)
{
    const float ds[] = {1000, 1100, 1200};
    for (int i = 0; i < 3; ++i) {
        fixture::Specimen s;
        s.specimenNumber = QStringLiteral("A-0%1").arg(i + 1);
        s.ds = ds[i];
        fixture::write(folder, QStringLiteral("a%1.txt").arg(i + 1), fixture::consistent(s));
    }
    fixture::Specimen other;
    other.project = QStringLiteral("另一工程");
    other.testNumber = QStringLiteral("T-77");
    other.specimenNumber = QStringLiteral("B-01");
    other.ds = 4000;
    fixture::write(folder + QStringLiteral("/other"), QStringLiteral("b.txt"), fixture::consistent(other));
}

} // namespace

void TestRutlabArchive::initTestCase()
{
    QVERIFY(QFileInfo(QStringLiteral(RUTLAB_ARCHIVE_TOOL)).isExecutable());
    writeLab(path("lab"));
    const Run r = run({QStringLiteral("--db"), path("fail.sqlite"), QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("1.0"), path("lab")});
    QVERIFY2(r.code == 0, qPrintable(r.err)); // specimens 1..5 exist for the failures
}

void TestRutlabArchive::importListEvaluateExport()
{
    const QString db = archive(QStringLiteral("cli"));
    Run r = run({QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("0.8"), path("lab")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("新增 4 个试验记录")), qPrintable(r.out));
    QVERIFY(r.err.isEmpty()); // no progress when stderr is not a terminal

    r = run({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--filter"), QStringLiteral("a-0")});
    QCOMPARE(r.code, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 4); // the header and the three specimens of A-01..A-03
    QVERIFY(lines[0].startsWith(QStringLiteral("编号\t试验日期\t项目")));
    QStringList ids;
    for (int i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].split(QLatin1Char('\t'));
        ids << cells[0];
        QCOMPARE(cells[4], QStringLiteral("A-0%1").arg(i));
        QCOMPARE(cells[10], QString::number(720 + 80 * i)); // reported DS with C2 = 0.8
    }

    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate")} + ids);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY2(r.out.contains(QStringLiteral("平均值: 880.0\n")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("标准差: 80.0\n")));
    QVERIFY(r.out.contains(QStringLiteral("变异系数: 9.1%\n")));
    QVERIFY(r.out.contains(QStringLiteral("评定结果: 动稳定度 880 次/mm\n")));

    // specimen-data sets what scripts know of the specimens; list shows mixture and requirement, and
    // evaluate judges the mean against the requirement (or one given for this evaluation).
    for (const QString &id : ids) {
        r = run({QStringLiteral("--db"), db, QStringLiteral("specimen-data"), id, QStringLiteral("--mixture"),
                 QStringLiteral("AC-13"), QStringLiteral("--requirement"), QStringLiteral("900"), QStringLiteral("--source"),
                 QStringLiteral("field")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
    }
    QVERIFY2(r.out.contains(QStringLiteral("mixture_type\tAC-13\n")) && r.out.contains(QStringLiteral("specimen_source\t现场芯样\n")),
             qPrintable(r.out));
    r = run({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--filter"), QStringLiteral("a-01")});
    lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines[0].split(QLatin1Char('\t')).mid(12, 2), (QStringList{"混合料类型", "动稳定度要求(次/mm)"}));
    QCOMPARE(lines[1].split(QLatin1Char('\t')).mid(12, 2), (QStringList{"AC-13", "900"}));
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate")} + ids);
    QVERIFY2(r.out.contains(QStringLiteral("技术要求: 不符合（要求 ≥900 次/mm）\n")), qPrintable(r.out));
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate"), QStringLiteral("--requirement"), QStringLiteral("800")} + ids);
    QVERIFY2(r.out.contains(QStringLiteral("技术要求: 符合（要求 ≥800 次/mm）\n")), qPrintable(r.out));

    const QString pdf = path("summary.pdf");
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate"), QStringLiteral("--pdf"), pdf} + ids);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    // The page the window prints, the specimens' curves included.
    const QString printed = testui::pdfText(pdf);
    QVERIFY2(printed.contains(QStringLiteral("各试件车辙深度—试验时间曲线")) && printed.contains(QStringLiteral("t2=60min")),
             qPrintable(printed));
    for (int i = 1; i <= 3; ++i)
        QVERIFY2(printed.contains(QStringLiteral("A-0%1 通道1").arg(i)), qPrintable(printed));

    r = run({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--csv")});
    QCOMPARE(r.code, 0);
    QVERIFY(r.out.startsWith(QStringLiteral("编号,试验日期,"))); // no byte-order mark on a pipe
    QCOMPARE(r.out.count(QStringLiteral("\r\n")), 5);

    const QString csv = path("all.csv");
    r = run({QStringLiteral("--db"), db, QStringLiteral("export"), QStringLiteral("--csv"), csv});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QByteArray bytes = fixture::readAll(csv);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF编号,"));
    QVERIFY(bytes.contains("另一工程"));

    // The filtered rows as an Excel file: numbers and dates as such, Chinese intact.
    if (xlsx::isAvailable()) {
        const QString xlsxFile = path("a.xlsx");
        r = run({QStringLiteral("--db"), db, QStringLiteral("export"), QStringLiteral("--xlsx"), xlsxFile, QStringLiteral("--filter"),
                 QStringLiteral("a-0")});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QVERIFY2(r.out.contains(QStringLiteral("已导出 3 个试件结果")), qPrintable(r.out));
        const std::vector<xlsxread::Sheet> sheets = xlsxread::read(xlsxFile);
        QCOMPARE(sheets.size(), size_t(1));
        const xlsxread::Sheet &sheet = sheets.front();
        QCOMPARE(sheet.rowCount(), 4);
        QCOMPARE(sheet.frozenRows, 1);
        QCOMPARE(sheet.cell(QStringLiteral("K1")).text(), QStringLiteral("动稳定度(次/mm)"));
        QList<double> ds;
        for (int row = 2; row <= 4; ++row) {
            QCOMPARE(sheet.cell(QStringLiteral("B%1").arg(row)).type, QStringLiteral("date"));
            QCOMPARE(sheet.cell(QStringLiteral("B%1").arg(row)).number(), xlsxread::serial(QDate(2024, 5, 6)));
            QCOMPARE(sheet.cell(QStringLiteral("C%1").arg(row)).text(), QStringLiteral("某高速公路"));
            QCOMPARE(sheet.cell(QStringLiteral("K%1").arg(row)).type, QStringLiteral("number"));
            ds << sheet.cell(QStringLiteral("K%1").arg(row)).number();
        }
        std::sort(ds.begin(), ds.end());
        QCOMPARE(ds, (QList<double>{800, 880, 960}));
    }

    // history prints the change log of a specimen's entry, one tab-separated line per change; a removed
    // entry is no longer listed, evaluated or exported, and its history stays.
    {
        ArchiveStore store;
        QString error;
        QVERIFY2(store.open(db, &error), qPrintable(error));
        const std::optional<qint64> test = store.testOfSpecimen(ids[0].toLongLong(), &error);
        QVERIFY2(test, qPrintable(error));
        QVERIFY(store.correctC2({*test}, 1.0f, QStringLiteral("试件系数录错"), &error));
        QVERIFY(store.removeTests({*test}, QStringLiteral("试件开裂，作废"), &error));
    }
    r = run({QStringLiteral("--db"), db, QStringLiteral("history"), ids[0]});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 6); // the import, the three fields set above, the correction and the removal
    QCOMPARE(lines[0].split(QLatin1Char('\t')).mid(3), (QStringList{"record", "origin", "", "import", ""}));
    QCOMPARE(lines[1].split(QLatin1Char('\t')).mid(3), (QStringList{"correct", "mixture_type", "", "AC-13", ""}));
    QCOMPARE(lines[2].split(QLatin1Char('\t')).mid(3, 4), (QStringList{"correct", "specimen_source", "", "field"}));
    QStringList cells = lines[4].split(QLatin1Char('\t'));
    QCOMPARE(cells.size(), 8);
    QVERIFY(QDateTime::fromString(cells[0], Qt::ISODate).isValid());
    QCOMPARE(cells.mid(3), (QStringList{"correct", "c2", "0.8", "1", "试件系数录错"}));
    cells = lines[5].split(QLatin1Char('\t'));
    QCOMPARE(cells[3], QStringLiteral("remove"));
    QCOMPARE(cells[7], QStringLiteral("试件开裂，作废"));
    r = run({QStringLiteral("--db"), db, QStringLiteral("history"), ids[1]});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.out.count(QLatin1Char('\n')), 4);
    r = run({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--filter"), QStringLiteral("a-0")});
    QCOMPARE(r.out.count(QLatin1Char('\n')), 3); // the header and A-02, A-03
    QVERIFY(!r.out.contains(QStringLiteral("A-01")));
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate")} + ids);
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("已删除")), qPrintable(r.err));
    r = run({QStringLiteral("--db"), db, QStringLiteral("export"), QStringLiteral("--csv"), csv});
    QVERIFY2(r.out.contains(QStringLiteral("已导出 3 个试件结果")), qPrintable(r.out));

    // A second import adds nothing, and the removed entry stays hidden.
    r = run({QStringLiteral("--db"), db, QStringLiteral("import"), path("lab")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("新增 0 个试验记录，4 个已在试验记录中")), qPrintable(r.out));
    QVERIFY(!run({QStringLiteral("--db"), db, QStringLiteral("list")}).out.contains(QStringLiteral("A-01")));
}

// evaluate --save prints the evaluation's number; evaluations list shows each saved one on a line; the
// entries' history notes it, and their removal is refused while it stands.
void TestRutlabArchive::saveAndListEvaluations()
{
    const QString db = archive(QStringLiteral("clievals"));
    Run r = run({QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("0.8"), path("lab")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = run({QStringLiteral("--db"), db, QStringLiteral("evaluations"), QStringLiteral("list")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out.count(QLatin1Char('\n')), 1); // the header alone
    QStringList ids;
    for (const QString &line : run({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--filter"),
                                    QStringLiteral("a-0")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
        ids << line.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(ids.size(), 3);

    const QString pdf = path("saved.pdf");
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate"), QStringLiteral("--save"), QStringLiteral("--pdf"), pdf} + ids);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QRegularExpression numbered(QStringLiteral("评定编号: (PJ-\\d{4}-\\d{4,})\n"));
    const QRegularExpressionMatch match = numbered.match(r.out);
    QVERIFY2(match.hasMatch(), qPrintable(r.out));
    const QString number = match.captured(1);
    QVERIFY(testui::pdfText(pdf).contains(QStringLiteral("平均值:880.0 次/mm")));
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate"), QStringLiteral("--save")} + ids.mid(0, 2));
    QCOMPARE(r.code, 1); // too few: nothing saved

    r = run({QStringLiteral("--db"), db, QStringLiteral("evaluations"), QStringLiteral("list")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("评定编号\t保存时间")));
    const QStringList cells = lines[1].split(QLatin1Char('\t'));
    QCOMPARE(cells.size(), 11);
    QCOMPARE(cells[0], number);
    QVERIFY(QDateTime::fromString(cells[1], Qt::ISODate).isValid());
    QCOMPARE(cells.mid(4), (QStringList{ids.join(QLatin1Char(',')), QStringLiteral("880.0"), QStringLiteral("80.0"),
                                        QStringLiteral("9.1%"), QStringLiteral("动稳定度 880 次/mm"), QString(),
                                        QStringLiteral("待复核")}));

    r = run({QStringLiteral("--db"), db, QStringLiteral("history"), ids[1]});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList historyLines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(historyLines.size(), 2); // the import, then the evaluation
    QCOMPARE(historyLines[0].split(QLatin1Char('\t')).mid(3), (QStringList{"record", "origin", "", "import", ""}));
    QCOMPARE(historyLines[1].split(QLatin1Char('\t')).mid(3), (QStringList{"evaluate", "evaluation", "", number, ""}));
    ArchiveStore store;
    QString error;
    QVERIFY2(store.open(db, &error), qPrintable(error));
    QVERIFY(!store.removeTests({*store.testOfSpecimen(ids[1].toLongLong(), &error)}, QStringLiteral("作废"), &error));
    QVERIFY2(error.contains(number), qPrintable(error));
}

// Three people at their PCs: wang saves, li reviews, zhao approves; each refusal says why and exits 1, a
// wrong command line exits 2. A new evaluation that would supersede an approved one is returned: the list
// shows both, the approved one still in force.
void TestRutlabArchive::reviewApproveReturn()
{
    const QString db = archive(QStringLiteral("clireview"));
    Run r = run({QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("1.0"), path("lab")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QStringList ids;
    for (const QString &line : run({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--filter"),
                                    QStringLiteral("a-0")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(1))
        ids << line.section(QLatin1Char('\t'), 0, 0);
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate"), QStringLiteral("--save")} + ids, QStringLiteral("wang"));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QString number = QRegularExpression(QStringLiteral("评定编号: (PJ-\\S+)")).match(r.out).captured(1);
    QVERIFY2(!number.isEmpty(), qPrintable(r.out));

    auto step = [&](const QString &what, const QString &user, const QStringList &more = {}) {
        return run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluations"), what} + more, user);
    };
    struct Refusal {
        const char *what, *user;
        QStringList more;
        int code;
        QString message;
    };
    const Refusal refusals[] = {
        {"review", "wang", {number}, 1, QStringLiteral("复核人不能是保存评定的人")},
        {"approve", "zhao", {number}, 1, QStringLiteral("只有已复核的评定可以批准")},
        {"review", "li", {QStringLiteral("PJ-1999-0001")}, 1, QStringLiteral("没有编号为 PJ-1999-0001 的评定")},
        {"return", "li", {number}, 2, QStringLiteral("return needs --reason")},
        {"review", "li", {}, 2, QStringLiteral("needs the evaluation's number")},
    };
    for (const Refusal &f : refusals) {
        r = step(QLatin1String(f.what), QLatin1String(f.user), f.more);
        QVERIFY2(r.code == f.code && r.err.contains(f.message), qPrintable(QStringLiteral("%1: %2 %3").arg(f.what).arg(r.code).arg(r.err)));
    }
    r = step(QStringLiteral("review"), QStringLiteral("li"), {number});
    QVERIFY2(r.code == 0 && r.out.contains(number + QStringLiteral(": 已复核")), qPrintable(r.err + r.out));
    r = step(QStringLiteral("approve"), QStringLiteral("li"), {number});
    QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("批准人不能是复核人")), qPrintable(r.err));
    r = step(QStringLiteral("approve"), QStringLiteral("zhao"), {number});
    QVERIFY2(r.code == 0 && r.out.contains(number + QStringLiteral(": 已批准")), qPrintable(r.err + r.out));
    r = step(QStringLiteral("return"), QStringLiteral("li"), {number, QStringLiteral("--reason"), QStringLiteral("晚了")});
    QVERIFY2(r.code == 1 && r.err.contains(QStringLiteral("状态为已批准")), qPrintable(r.err));

    // A new evaluation to supersede it, which li returns.
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate"), QStringLiteral("--save"), QStringLiteral("--supersedes"),
                        number} + ids, QStringLiteral("wang"));
    QCOMPARE(r.code, 2); // a reason is needed
    r = run(QStringList{QStringLiteral("--db"), db, QStringLiteral("evaluate"), QStringLiteral("--save"), QStringLiteral("--supersedes"),
                        number, QStringLiteral("--reason"), QStringLiteral("报告日期有误")} + ids, QStringLiteral("wang"));
    QVERIFY2(r.code == 0 && r.out.contains(QStringLiteral("取代评定: ") + number), qPrintable(r.err + r.out));
    const QString newer = QRegularExpression(QStringLiteral("评定编号: (PJ-\\S+)")).match(r.out).captured(1);
    r = step(QStringLiteral("return"), QStringLiteral("li"), {newer, QStringLiteral("--reason"), QStringLiteral("试件有误")});
    QVERIFY2(r.code == 0, qPrintable(r.err));

    r = step(QStringLiteral("list"), QString());
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(QStringLiteral("\t状态")));
    QCOMPARE(lines[1].section(QLatin1Char('\t'), -1), QStringLiteral("已批准")); // its returned replacement replaced nothing
    QCOMPARE(lines[2].section(QLatin1Char('\t'), -1), QStringLiteral("已退回"));

    // The log of an entry, tab-separated: time, PC, user, action, field, before, after, reason.
    r = run({QStringLiteral("--db"), db, QStringLiteral("history"), ids[0]});
    QStringList steps;
    for (const QString &line : r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        steps << line.split(QLatin1Char('\t')).mid(2).join(QLatin1Char(' '));
    QCOMPARE(steps.mid(2), (QStringList{QStringLiteral("li review_evaluation evaluation %1 reviewed ").arg(number),
                                        QStringLiteral("zhao approve_evaluation evaluation %1 approved ").arg(number),
                                        QStringLiteral("wang evaluate evaluation  %1 ").arg(newer),
                                        QStringLiteral("wang supersede_evaluation evaluation %1 %2 报告日期有误").arg(number, newer),
                                        QStringLiteral("li return_evaluation evaluation %1 returned 试件有误").arg(newer)}));
}

void TestRutlabArchive::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString db = path("fail.sqlite");
    QFile garbage(path("garbage.sqlite"));
    garbage.open(QIODevice::WriteOnly);
    garbage.write(QByteArray(2048, 'x'));
    garbage.close();
    QTest::newRow("missing folder") << QStringList{"--db", db, "import", path("nowhere")} << 1 << QStringLiteral("找不到文件夹");
    QTest::newRow("unknown id") << QStringList{"--db", db, "evaluate", "1", "2", "999"} << 1
                                << QStringLiteral("没有编号为 999 的试件结果");
    QTest::newRow("two ids") << QStringList{"--db", db, "evaluate", "1", "2"} << 1 << QStringLiteral("至少需要3个试件");
    QTest::newRow("id not a number") << QStringList{"--db", db, "evaluate", "1", "2", "x';--"} << 2
                                     << QStringLiteral("not a specimen id");
    QTest::newRow("a specimen twice") << QStringList{"--db", db, "evaluate", "1", "2", "1"} << 2
                                      << QStringLiteral("given twice");
    QTest::newRow("broken archive") << QStringList{"--db", path("garbage.sqlite"), "list"} << 1 << QStringLiteral("已损坏");
    QTest::newRow("archive is a folder") << QStringList{"--db", path("lab"), "list"} << 1 << QStringLiteral("不是一个文件");
    QTest::newRow("archive in a missing folder") << QStringList{"--db", path("no/such/a.sqlite"), "list"} << 1
                                                 << QStringLiteral("找不到试验记录库所在的文件夹");
    // A mistyped scheme makes the string a file name; the refusal still shows no password.
    QTest::newRow("mistyped server string") << QStringList{"--db", "postgresq://lab:secret@db.example/rutlab", "list"} << 1
                                            << QStringLiteral("找不到试验记录库所在的文件夹");
    QTest::newRow("password in a server string") << QStringList{"--db", "postgresql://lab:secret@db.example/rutlab", "list"}
                                                 << 1 << QStringLiteral("连接串中不能写密码");
    QTest::newRow("unwritable export") << QStringList{"--db", db, "export", "--csv", path("no/such/x.csv")} << 1
                                       << QStringLiteral("无法写入文件");
    QTest::newRow("export without a file") << QStringList{"--db", db, "export", "--filter", "a"} << 2
                                           << QStringLiteral("export needs --csv FILE or --xlsx FILE");
    QTest::newRow("unwritable Excel export") << QStringList{"--db", db, "export", "--xlsx", path("no/such/x.xlsx")} << 1
                                             << (xlsx::isAvailable() ? QStringLiteral("无法写入文件") : xlsx::unavailableMessage());
    QTest::newRow("new files without C2") << QStringList{"--db", path("noc2.sqlite"), "import", path("lab")} << 2
                                          << QStringLiteral("--c2 1.0 or --c2 0.8 is needed");
    QTest::newRow("wrong C2") << QStringList{"--db", db, "import", "--c2", "0.9", path("lab")} << 2 << QStringLiteral("C2 must be");
    QTest::newRow("history of an unknown id") << QStringList{"--db", db, "history", "999"} << 1
                                              << QStringLiteral("没有编号为 999 的试件结果");
    QTest::newRow("history without an id") << QStringList{"--db", db, "history"} << 2
                                           << QStringLiteral("history needs one specimen id");
    QTest::newRow("evaluations without list") << QStringList{"--db", db, "evaluations"} << 2
                                              << QStringLiteral("evaluations needs list");
    QTest::newRow("specimen data of an unknown id") << QStringList{"--db", db, "specimen-data", "999", "--mixture", "AC-13"}
                                                    << 1 << QStringLiteral("没有编号为 999 的试件结果");
    QTest::newRow("requirement out of range") << QStringList{"--db", db, "specimen-data", "1", "--requirement", "28000"} << 2
                                              << QStringLiteral("动稳定度要求（次/mm）应大于 0 且不大于 6000");
    QTest::newRow("air voids not a number") << QStringList{"--db", db, "specimen-data", "1", "--air-voids", "四"} << 2
                                            << QStringLiteral("空隙率（%）应为数字");
    QTest::newRow("unknown specimen data option") << QStringList{"--db", db, "specimen-data", "1", "--colour", "黑"} << 2
                                                  << QStringLiteral("unexpected --colour");
    QTest::newRow("evaluation requirement not a number") << QStringList{"--db", db, "evaluate", "--requirement", "x", "1", "2", "3"}
                                                         << 2 << QStringLiteral("应为数字");
    QTest::newRow("setting without a reason") << QStringList{"--db", db, "settings", "--set", "narrow_tolerance=0.8"} << 1
                                              << QStringLiteral("修改有效性限值需要填写原因");
    QTest::newRow("unknown setting") << QStringList{"--db", db, "settings", "--set", "colour=1", "--reason", "x"} << 2
                                     << QStringLiteral("没有名为 colour 的有效性限值");
    QTest::newRow("setting out of range") << QStringList{"--db", db, "settings", "--set", "jump_mm=-1", "--reason", "x"} << 2
                                          << QStringLiteral("jump_mm");
    QTest::newRow("narrow above wide") << QStringList{"--db", db, "settings", "--set", "narrow_tolerance=2", "--reason", "x"} << 1
                                       << QStringLiteral("窄容差 2 ℃ 大于宽容差 1 ℃");
    const QStringList add = {"--db", db, "calibration", "add", "--certificate", "JZ-1", "--by", QStringLiteral("省计量院"), "--reason",
                             QStringLiteral("年度标定")};
    QTest::newRow("calibration of an unknown sensor")
        << add + QStringList{"--sensor", "disp3", "--calibrated-on", "2026-01-01", "--valid-until", "2027-01-01"} << 2
        << QStringLiteral("--sensor must be disp1, disp2, temp1 or temp2");
    QTest::newRow("calibration date that is no day")
        << add + QStringList{"--sensor", "temp1", "--calibrated-on", "2026-02-30", "--valid-until", "2027-01-01"} << 2
        << QStringLiteral("标定日期无法识别");
    QTest::newRow("calibration date in another form")
        << add + QStringList{"--sensor", "temp1", "--calibrated-on", "2026-01-01", "--valid-until", "2027/1/1"} << 2
        << QStringLiteral("有效期至的日期无法识别");
    QTest::newRow("calibration valid until before calibrated on")
        << add + QStringList{"--sensor", "temp1", "--calibrated-on", "2026-01-01", "--valid-until", "2025-12-31"} << 2
        << QStringLiteral("有效期至 2025-12-31 早于标定日期 2026-01-01");
    QTest::newRow("displacement calibration without its table")
        << add + QStringList{"--sensor", "disp1", "--calibrated-on", "2026-01-01", "--valid-until", "2027-01-01"} << 2
        << QStringLiteral("需要对应的换算表文件");
    QTest::newRow("calibration table that is no table")
        << add + QStringList{"--sensor", "disp1", "--calibrated-on", "2026-01-01", "--valid-until", "2027-01-01", "--table",
                             path("garbage.sqlite")} << 1 << QStringLiteral("不是换算表");
    QTest::newRow("calibration withdrawn without a reason") << QStringList{"--db", db, "calibration", "withdraw", "1"} << 2
                                                            << QStringLiteral("withdraw needs --reason");
    QTest::newRow("calibration withdrawn that is not there")
        << QStringList{"--db", db, "calibration", "withdraw", "99", "--reason", "x"} << 1 << QStringLiteral("没有编号为 99 的标定记录");
    QTest::newRow("unknown command") << QStringList{"--db", db, "frobnicate"} << 2 << QStringLiteral("unknown command");
    QTest::newRow("no command") << QStringList{} << 2 << QStringLiteral("usage:");
}

// The archive's validity limits from the command line: printed, set with a reason, printed as set.
void TestRutlabArchive::settingsAreShownAndSet()
{
    const QString db = path("settings.sqlite");
    Run r = run({"--db", db, "settings"});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("narrow_tolerance\t0.5\t")), qPrintable(r.out));
    QCOMPARE(r.out.count(QLatin1Char('\n')), 6);
    r = run({"--db", db, "settings", "--set", "narrow_tolerance=0.8", "--set", "wide_seconds=0", "--reason", QStringLiteral("本室温控")});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("narrow_tolerance\t0.8\t")) && r.out.contains(QStringLiteral("wide_seconds\t0\t")),
             qPrintable(r.out));
    QCOMPARE(run({"--db", db, "settings"}).out, r.out);
}

// The calibration register from the command line: records added (a displacement sensor's with the hash of
// its table file), listed, and one withdrawn with its reason.
void TestRutlabArchive::calibrationAddListWithdraw()
{
    const QString db = archive(QStringLiteral("calibrationcli"));
    TableValues values{};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = float(i % 11) * 3.0f;
    const QString table = path("zhb-calibrated.txt");
    QVERIFY(writeTableFile(table, values));
    QFile tableFile(table);
    QVERIFY(tableFile.open(QIODevice::ReadOnly));
    const QString hash = QString::fromLatin1(sha256Hex(tableFile.readAll()));
    Run r = run({"--db", db, "calibration", "add", "--sensor", "disp1", "--certificate", "JZ-2026-01", "--calibrated-on", "2026-01-08",
                 "--valid-until", "2027-01-07", "--by", QStringLiteral("省计量院"), "--table", table, "--reason", QStringLiteral("年度标定")},
                QStringLiteral("sun"));
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QCOMPARE(r.out, QStringLiteral("标定记录编号: 1\n"));
    r = run({"--db", db, "calibration", "add", "--sensor", "temp1", "--certificate", "WD-2026-01", "--calibrated-on", "2026-01-08",
             "--valid-until", "2027-01-07", "--by", QStringLiteral("省计量院"), "--reason", QStringLiteral("年度标定")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = run({"--db", db, "calibration", "withdraw", "2", "--reason", QStringLiteral("证书编号录错")});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = run({"--db", db, "calibration", "withdraw", "2", "--reason", QStringLiteral("再来一次")});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("已撤销")), qPrintable(r.err));
    r = run({"--db", db, "calibration"});
    QCOMPARE(r.code, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    const QStringList first = lines[0].split(QLatin1Char('\t'));
    QCOMPARE(first.mid(0, 8), (QStringList{"1", "disp1", "JZ-2026-01", "2026-01-08", "2027-01-07", QStringLiteral("省计量院"), hash,
                                           QStringLiteral("有效")}));
    QVERIFY2(first.value(9).startsWith(QStringLiteral("sun@")), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(QStringLiteral("\t-\t已撤销（证书编号录错）\t")), qPrintable(lines[1]));
    QCOMPARE(run({"--db", db, "calibration", "list"}).out, r.out);
}

void TestRutlabArchive::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, message);
    const Run r = run(args);
    QCOMPARE(r.code, code);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QVERIFY2(!r.err.contains(QStringLiteral("secret")), qPrintable(r.err));
    QVERIFY(!QFileInfo::exists(path("no")));
    if (QByteArray(QTest::currentDataTag()) == "new files without C2") // nothing of the refused import stays
        QCOMPARE(run({QStringLiteral("--db"), path("noc2.sqlite"), QStringLiteral("list")}).out.count(QLatin1Char('\n')), 1);
}

void TestRutlabArchive::evaluateRefusesOrAsksForYes_data()
{
    QTest::addColumn<QStringList>("chosen"); // specimen numbers, with "--yes" where given
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("err");
    QTest::addColumn<QString>("out");
    QTest::newRow("alike") << QStringList{"A-1", "A-2", "A-3"} << 0 << QString() << QStringLiteral("评定结果: 动稳定度 1000 次/mm");
    QTest::newRow("60 and 70 °C") << QStringList{"A-1", "A-2", "HOT"} << 1
                                  << QStringLiteral("所选试件的试验条件不同，不能一起评定：试验温度（60℃、70℃）") << QString();
    QTest::newRow("a stale DS") << QStringList{"A-1", "A-2", "STALE"} << 1
                                << QStringLiteral("文件中的动稳定度 1200 次/mm 与 630/(d2−d1) = 900 次/mm 不符") << QString();
    QTest::newRow("a test under 15 minutes") << QStringList{"A-1", "A-2", "SHORT"} << 1
                                             << QStringLiteral("以下试件的工作时间不足15分钟，动稳定度不是标准的动稳定度，不能评定：\n编号 ")
                                             << QString();
    QTest::newRow("another project") << QStringList{"A-1", "A-2", "OTHER"} << 1
                                     << QStringLiteral("所选试件属于不同的项目（某高速公路、另一工程）") << QString();
    QTest::newRow("another project, confirmed") << QStringList{"--yes", "A-1", "A-2", "OTHER"} << 0 << QString()
                                                << QStringLiteral("评定结果: 动稳定度 1000 次/mm");
}

void TestRutlabArchive::evaluateRefusesOrAsksForYes()
{
    QFETCH(QStringList, chosen);
    QFETCH(int, code);
    QFETCH(QString, err);
    QFETCH(QString, out);
    const QString folder = path("refusals");
    const QString db = path("refusals.sqlite");
    if (!QFileInfo::exists(db)) {
        auto specimen = [](const char *number) {
            fixture::Specimen s;
            s.specimenNumber = QString::fromLatin1(number);
            s.ds = 1000;
            return fixture::consistent(s);
        };
        for (const char *n : {"A-1", "A-2", "A-3"})
            fixture::write(folder, QString::fromLatin1(n) + QStringLiteral(".txt"), specimen(n));
        fixture::Specimen hot = specimen("HOT");
        hot.temperature = 70;
        fixture::write(folder, QStringLiteral("hot.txt"), hot);
        fixture::Specimen stale; // d1 and d2 give 900
        stale.specimenNumber = QStringLiteral("STALE");
        stale.ds = 1200;
        fixture::write(folder, QStringLiteral("stale.txt"), stale);
        fixture::Specimen shortTest = specimen("SHORT");
        shortTest.minutes = 10;
        fixture::write(folder, QStringLiteral("short.txt"), shortTest);
        fixture::Specimen other = specimen("OTHER");
        other.project = QStringLiteral("另一工程");
        fixture::write(folder, QStringLiteral("other.txt"), other);
        QCOMPARE(run({QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("1.0"), folder}).code, 0);
    }
    QMap<QString, QString> ids;
    for (const QString &line : run({QStringLiteral("--db"), db, QStringLiteral("list")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        ids[cells.value(4)] = cells.value(0);
    }
    QStringList args{QStringLiteral("--db"), db, QStringLiteral("evaluate")};
    for (const QString &c : chosen)
        args << (c.startsWith(QLatin1String("--")) ? c : ids.value(c));
    const Run r = run(args);
    QCOMPARE(r.code, code);
    QVERIFY2(err.isEmpty() || r.err.contains(err), qPrintable(r.err));
    QVERIFY2(out.isEmpty() || r.out.contains(out), qPrintable(r.out));
    if (QTest::currentDataTag() == QLatin1String("another project"))
        QVERIFY2(r.err.contains(QStringLiteral("--yes")), qPrintable(r.err));
    if (code != 0)
        QVERIFY2(!r.out.contains(QStringLiteral("评定结果")), qPrintable(r.out));
}

// An older version of an overwritten file and a test under 15 minutes: list, the CSV and the Excel export say
// so with the PC, and evaluate refuses both versions of one file together.
void TestRutlabArchive::versionsAndShortTestsAreSaid()
{
    const QString folder = path("versions");
    const QString db = path("versions.sqlite");
    fixture::Specimen v;
    v.specimenNumber = QStringLiteral("V-1");
    v.ds = 1000;
    const QString file = fixture::write(folder, QStringLiteral("v.txt"), fixture::consistent(v));
    fixture::Specimen second = v;
    second.specimenNumber = QStringLiteral("V-2");
    fixture::write(folder, QStringLiteral("v2.txt"), fixture::consistent(second));
    fixture::Specimen shortTest = v;
    shortTest.specimenNumber = QStringLiteral("V-S");
    shortTest.minutes = 10;
    fixture::write(folder, QStringLiteral("short.txt"), fixture::consistent(shortTest));
    const QStringList import{QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("1.0"), folder};
    QCOMPARE(run(import).code, 0);
    v.ds = 1050; // the same file saved again with another result
    fixture::write(folder, QStringLiteral("v.txt"), fixture::consistent(v));
    Run r = run(import);
    QVERIFY2(r.out.contains(QStringLiteral("新增 1 个试验记录")), qPrintable(r.out));

    r = run({QStringLiteral("--db"), db, QStringLiteral("list")});
    QCOMPARE(r.code, 0);
    QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[0].endsWith(QStringLiteral("\t试验文件\t计算机\t版本\t备注\t有效性")), qPrintable(lines[0]));
    QMap<QString, QStringList> listed; // specimen number and version: the line's cells
    for (const QString &line : lines.mid(1)) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        QCOMPARE(cells.size(), 19);
        QCOMPARE(cells[15], currentHostName());
        listed.insert(cells[4] + QLatin1Char('/') + cells[16], cells);
    }
    QCOMPARE(listed.keys(), (QStringList{"V-1/当前版本", "V-1/旧版本", "V-2/当前版本", "V-S/当前版本"}));
    const QString note = QStringLiteral("非标准动稳定度（工作时间不足15分钟）");
    for (const QStringList &cells : listed)
        QCOMPARE(cells[17], cells[4] == QLatin1String("V-S") ? note : QString());
    const QString oldId = listed[QStringLiteral("V-1/旧版本")][0], newId = listed[QStringLiteral("V-1/当前版本")][0];

    // Both versions of one file are one specimen counted twice.
    r = run({QStringLiteral("--db"), db, QStringLiteral("evaluate"), oldId, listed[QStringLiteral("V-2/当前版本")][0], newId});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains(QStringLiteral("以下试件是同一试验文件的不同版本，同一试件不能计入两次，不能一起评定：\n计算机 %1 上的文件（%2）：编号 %3（旧版本）、编号 %4")
                                .arg(currentHostName(), QDir::toNativeSeparators(file), oldId, newId)),
             qPrintable(r.err));

    // The same columns in both exports, read back.
    const QString csv = path("versions.csv"), book = path("versions.xlsx");
    QStringList exportArgs{QStringLiteral("--db"), db, QStringLiteral("export"), QStringLiteral("--csv"), csv};
    if (xlsx::isAvailable())
        exportArgs << QStringLiteral("--xlsx") << book;
    r = run(exportArgs);
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList csvLines = QString::fromUtf8(fixture::readAll(csv).mid(3)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    QCOMPARE(csvLines.size(), 5);
    QVERIFY2(csvLines[0].endsWith(QStringLiteral(",试验文件,混合料类型,动稳定度要求(次/mm),计算机,版本,备注,有效性,有效性说明")), qPrintable(csvLines[0]));
    QMap<QString, QStringList> exported; // id: PC, version and note
    for (const QString &line : csvLines.mid(1)) {
        const QStringList cells = line.split(QLatin1Char(','));
        QCOMPARE(cells.size(), 21);
        exported.insert(cells[0], cells.mid(16, 3));
    }
    for (const QStringList &cells : listed)
        QCOMPARE(exported.value(cells[0]), cells.mid(15, 3));
    if (xlsx::isAvailable()) {
        const std::vector<xlsxread::Sheet> sheets = xlsxread::read(book);
        QCOMPARE(sheets.size(), size_t(1));
        const xlsxread::Sheet &sheet = sheets.front();
        QCOMPARE(sheet.rowCount(), 5);
        QCOMPARE(sheet.cell(QStringLiteral("R1")).text(), QStringLiteral("版本"));
        for (int row = 2; row <= 5; ++row) {
            const QString id = QString::number(qint64(sheet.cell(QStringLiteral("A%1").arg(row)).number()));
            QStringList cells;
            for (const char *c : {"Q", "R", "S"})
                cells << sheet.cell(QLatin1String(c) + QString::number(row)).text();
            QCOMPARE(cells, exported.value(id));
        }
    }
}

// A reason quotes a damaged file's bytes: a NUL among them is shown, and ends neither that line nor the list.
void TestRutlabArchive::rejectedFilesShowControlCharacters()
{
    const QString folder = path("damaged");
    QDir().mkpath(folder);
    for (const auto &[name, bytes] : {std::pair{"a.txt", QByteArray("1\0\x1d" "2\r\n", 6)}, std::pair{"b.txt", QByteArray("x\r\n")}}) {
        QFile f(QDir(folder).filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    const Run r = run({QStringLiteral("--db"), path("damaged.sqlite"), QStringLiteral("import"), QStringLiteral("--c2"),
                       QStringLiteral("1.0"), folder});
    QCOMPARE(r.code, 0);
    QVERIFY2(r.out.contains(QStringLiteral("2 个试验文件无法导入")), qPrintable(r.out));
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(QDir::toNativeSeparators(QDir(folder).filePath(QStringLiteral("a.txt")))
                            + QStringLiteral("：第 1 行应为通道 2 标志（0 或 1），却是“1\\x00\\x1D2”，不是试验数据文件。")),
             qPrintable(r.out));
    QVERIFY2(lines.filter(QStringLiteral("b.txt：第 1 行应为通道 2 标志（0 或 1），却是“x”")).size() == 1, qPrintable(r.out));
}

void TestRutlabArchive::twoWritersAtOnce()
{
    // Two folders of 60 distinct tests each and a third of 60 that both import, by two processes into one
    // archive at the same time; batches of both interleave on the write lock, and the shared tests, which
    // neither knew when it started, are there once.
    for (int f = 0; f < 3; ++f)
        for (int i = 0; i < 60; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("W%1-%2").arg(f).arg(i);
            fixture::write(path(QStringLiteral("writer%1").arg(f)), QStringLiteral("t%1.txt").arg(i), s);
        }
    QFETCH(QString, engine);
    const QString db = archive(QStringLiteral("two"));
    // A new file is made before the race; on a server the two programs race to create the schema as well.
    if (engine == QLatin1String("sqlite"))
        QVERIFY(run({QStringLiteral("--db"), db, QStringLiteral("list")}).code == 0);
    QProcess a, b;
    for (auto [p, f] : {std::pair{&a, 0}, std::pair{&b, 1}})
        p->start(QStringLiteral(RUTLAB_ARCHIVE_TOOL), {QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"),
                                                       QStringLiteral("1.0"), path(QStringLiteral("writer%1").arg(f)), path(QStringLiteral("writer2"))});
    QVERIFY(a.waitForFinished(120000) && b.waitForFinished(120000));
    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
    QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());
    const Run list = run({QStringLiteral("--db"), db, QStringLiteral("list")});
    QCOMPARE(list.out.count(QLatin1Char('\n')), 1 + 180);
}

void TestRutlabArchive::killedImportKeepsWholeBatches()
{
    const int files = 1200;
    for (int i = 0; i < files; ++i) {
        fixture::Specimen s;
        s.testNumber = QStringLiteral("K-%1").arg(i);
        fixture::write(path(QStringLiteral("killed/%1").arg(i / 100)), QStringLiteral("t%1.txt").arg(i), s);
    }
    const QString db = path("killed.sqlite");
    QVERIFY(run({QStringLiteral("--db"), db, QStringLiteral("list")}).code == 0);
    QProcess import;
    import.start(QStringLiteral(RUTLAB_ARCHIVE_TOOL), {QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"),
                                                       QStringLiteral("1.0"), path("killed")});
    QVERIFY(import.waitForStarted());
    // Killed as soon as the first batch is in (or when it is done, on a fast machine: then nothing is cut).
    {
        QSqlDatabase watch = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("watch"));
        watch.setDatabaseName(db);
        QVERIFY(watch.open());
        auto entries = [&watch] {
            QSqlQuery q(watch);
            return q.exec(QStringLiteral("SELECT count(*) FROM tests")) && q.next() ? q.value(0).toInt() : -1;
        };
        QVERIFY(QTest::qWaitFor([&] { return entries() > 0 || import.state() == QProcess::NotRunning; }, 60000));
        import.kill();
        import.waitForFinished();
        const int kept = entries();
        QVERIFY2(kept > 0 && kept % 200 == 0, qPrintable(QString::number(kept))); // whole batches only
        QSqlQuery orphans(watch);
        QVERIFY(orphans.exec(QStringLiteral("SELECT count(*) FROM tests t WHERE NOT EXISTS "
                                            "(SELECT 1 FROM specimens s WHERE s.test_id = t.id)")) && orphans.next());
        QCOMPARE(orphans.value(0).toInt(), 0);
        watch.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("watch"));
    // The next import takes up the rest.
    const Run rest = run({QStringLiteral("--db"), db, QStringLiteral("import"), QStringLiteral("--c2"), QStringLiteral("1.0"), path("killed")});
    QVERIFY2(rest.code == 0, qPrintable(rest.err));
    const Run list = run({QStringLiteral("--db"), db, QStringLiteral("list"), QStringLiteral("--filter"), QStringLiteral("K-")});
    QCOMPARE(list.out.count(QLatin1Char('\n')), 1 + files);
}

QTEST_GUILESS_MAIN(TestRutlabArchive)
// Four PCs import 300 new files each at the same time over a link with a lab network's round trip (2.6 ms,
// through the delaying proxy): every one finishes, and every entry is in place once. Each import holds the
// archive's lock a few round trips a transaction, so the others' waits stay far inside their lock timeout.
void TestRutlabArchive::fourPcsImportOverALabNetwork()
{
    if (!pg_server::wanted())
        QSKIP("no test server");
    const QString db = pg_server::freshDatabase(QStringLiteral("fourpcs"));
    constexpr int kPcs = 4, kFiles = 300;
    for (int pc = 0; pc < kPcs; ++pc) {
        for (int i = 0; i < kFiles; ++i) {
            fixture::Specimen s;
            s.testNumber = QStringLiteral("PC%1").arg(pc + 1);
            s.specimenNumber = QStringLiteral("S-%1-%2").arg(pc + 1).arg(i);
            s.ds = float(800 + i);
            fixture::write(path(QStringLiteral("fourpcs/pc%1/%2").arg(pc + 1).arg(i / 100)), QStringLiteral("%1.txt").arg(i),
                           fixture::consistent(s));
        }
    }
    QProcess proxy;
    const QUrl server(db);
    proxy.start(QStringLiteral("python3"), {QStringLiteral(RUTLAB_DELAY_PROXY), QStringLiteral("--to"),
                                            QStringLiteral("127.0.0.1:%1").arg(server.port()), QStringLiteral("--rtt-ms"),
                                            QStringLiteral("2.6")});
    QVERIFY(proxy.waitForStarted());
    QVERIFY(proxy.waitForReadyRead(10000));
    const QByteArray listening = proxy.readLine().trimmed();
    QVERIFY2(listening.startsWith("listening on "), listening.constData());
    QUrl viaProxy = server;
    viaProxy.setPort(listening.mid(13).toInt());
    // The password file names the server's port; through the proxy the port is another.
    QFile serverPass(pg_server::stateDir() + QStringLiteral("/pgpass"));
    QVERIFY(serverPass.open(QIODevice::ReadOnly));
    const QByteArray password = serverPass.readAll().trimmed().split(':').value(4);
    QFile pass(path(QStringLiteral("fourpcs/pgpass")));
    QVERIFY(pass.open(QIODevice::WriteOnly));
    pass.write("127.0.0.1:*:*:rutlab:" + password + "\n");
    pass.close();
    pass.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    std::vector<std::unique_ptr<QProcess>> pcs;
    for (int pc = 0; pc < kPcs; ++pc) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("RUTLAB_ARCHIVE"));
        env.insert(QStringLiteral("PGPASSFILE"), pass.fileName());
        env.insert(QStringLiteral("RUTLAB_HOST_NAME"), QStringLiteral("lab-pc-%1").arg(pc + 1));
        p->setProcessEnvironment(env);
        p->start(QStringLiteral(RUTLAB_ARCHIVE_TOOL), {QStringLiteral("--db"), viaProxy.toString(), QStringLiteral("import"),
                                                       QStringLiteral("--c2"), QStringLiteral("1.0"),
                                                       path(QStringLiteral("fourpcs/pc%1").arg(pc + 1))});
        pcs.push_back(std::move(p));
    }
    for (int pc = 0; pc < kPcs; ++pc) {
        QProcess &p = *pcs[size_t(pc)];
        QVERIFY2(p.waitForFinished(600000), "an import did not finish");
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(QStringLiteral("PC %1: %2 %3").arg(pc + 1).arg(out, err)));
        QVERIFY2(out.contains(QStringLiteral("新增 %1 个试验记录").arg(kFiles)), qPrintable(out));
    }
    proxy.terminate();
    QVERIFY(proxy.waitForFinished(10000));

    pg_server::RawConnection raw(db, QStringLiteral("fourpcs"));
    QSqlQuery q(QSqlDatabase::database(raw.name));
    QVERIFY(q.exec(QStringLiteral("SELECT t.host, count(DISTINCT t.id), count(DISTINCT t.specimen_number), count(s.id), count(c.specimen_id), "
                                  "count(DISTINCT l.id) FROM tests t JOIN specimens s ON s.test_id = t.id "
                                  "JOIN specimen_curves c ON c.specimen_id = s.id JOIN change_log l ON l.test_id = t.id "
                                  "GROUP BY t.host ORDER BY t.host")));
    for (int pc = 0; pc < kPcs; ++pc) {
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("lab-pc-%1").arg(pc + 1));
        for (int column = 1; column <= 5; ++column)
            QCOMPARE(q.value(column).toInt(), kFiles);
    }
    QVERIFY(!q.next());
}

#include "tst_rutlab_archive.moc"
