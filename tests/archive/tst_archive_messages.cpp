// What the operator reads when the archive fails: libpq's and SQLite's English put into Chinese words, the
// original kept in the message box's details, and no password anywhere.
#include "archive/archive_sql.h"
#include "core/file_errors.h"
#include "core/ui_helpers.h"

#include <QMessageBox>
#include <QRegularExpression>
#include <QtTest>

// Both tests build QSqlError values by hand, so no server or database file is needed.
// archive_sql::message turns an error into one string, which files::messageText and
// files::messageDetails take apart again; the second test follows the same string through
// ui::showMessage into a real box.
class TestArchiveMessages : public QObject {
    Q_OBJECT
private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once per
    // row.
    void serverTextsInChinese_data();
    void serverTextsInChinese();
    void boxShowsTheOriginalInItsDetails();
};

namespace {
// Serves as the location given to message() and as the text expected back in what the operator
// reads.
const QString kServer = QStringLiteral("postgresql://lab@db.example:5432/rutlab");
}

void TestArchiveMessages::serverTextsInChinese_data()
{
    QTest::addColumn<QString>("driverText");
    QTest::addColumn<QString>("databaseText");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("chinese");
    // The type column holds a plain int, which the test casts back to QSqlError::ErrorType.
    const int connection = QSqlError::ConnectionError;
    const int statement = QSqlError::StatementError;
    // The code is empty here, so only the texts and the error type can tell this case from the
    // others. The last column is a fragment that the message must contain, not the whole message.
    QTest::newRow("server not running")
        << "Unable to connect"
        << "connection to server at \"db.example\" (10.0.0.5), port 5432 failed: Connection refused\n\tIs the server "
           "running on that host and accepting TCP/IP connections?"
        << "" << connection << QStringLiteral("无法连接试验记录服务器：服务器拒绝连接");
    QTest::newRow("unknown host") << "Unable to connect"
                                  << "could not translate host name \"db.example\" to address: Name or service not known"
                                  << "" << connection << QStringLiteral("找不到服务器");
    QTest::newRow("no answer") << "Unable to connect" << "timeout expired" << "" << connection
                               << QStringLiteral("连接服务器超时");
    QTest::newRow("TLS insisted on") << "Unable to connect" << "server does not support SSL, but SSL was required" << ""
                                     << connection << QStringLiteral("加密连接（TLS）无法建立");
    // A lost connection arrives as a StatementError here, so the type alone does not show that the
    // server has gone.
    QTest::newRow("server went away") << "Unable to execute statement"
                                      << "server closed the connection unexpectedly\n\tThis probably means the server "
                                         "terminated abnormally"
                                      << "" << statement << QStringLiteral("服务器中断了连接");
    QTest::newRow("shutting down") << "Unable to connect" << "FATAL:  the database system is shutting down" << "57P03"
                                   << connection << QStringLiteral("服务器正在关闭");
    QTest::newRow("lock wait") << "Unable to execute statement"
                               << "ERROR:  canceling statement due to lock timeout" << "55P03" << statement
                               << QStringLiteral("试验记录服务器正被另一程序占用，没有及时应答");
    // A text with no wording of its own must still give a Chinese sentence, with the English left
    // to the details.
    QTest::newRow("anything else") << "Unable to execute statement" << "ERROR:  something quite unforeseen" << "XX000"
                                   << statement << QStringLiteral("试验记录服务器出错：服务器报告了错误");
}

void TestArchiveMessages::serverTextsInChinese()
{
    QFETCH(QString, driverText);
    QFETCH(QString, databaseText);
    QFETCH(QString, code);
    QFETCH(int, type);
    QFETCH(QString, chinese);
    const QSqlError error(driverText, databaseText, QSqlError::ErrorType(type), code);
    const QString message = archive_sql::message(archive_sql::Engine::Postgres, error, kServer);
    const QString shown = files::messageText(message);
    QVERIFY2(shown.contains(chinese), qPrintable(shown));
    QVERIFY2(shown.contains(kServer), qPrintable(shown));
    // Apart from the server's name, the operator's part holds no English; the details hold all of it.
    QString rest = shown;
    // The connection string holds Latin words such as "postgresql", which would trip the pattern
    // below.
    rest.remove(kServer);
    // Three Latin letters in a row count as English. "TLS" is such a run, so that row passes only
    // because its message also names sslmode.
    QVERIFY2(!rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))) || rest.contains(QStringLiteral("sslmode")),
             qPrintable(rest));
    // QSqlError::text() puts the database text before the driver text, for example "timeout
    // expired Unable to connect".
    QCOMPARE(files::messageDetails(message), error.text().trimmed());
}

void TestArchiveMessages::boxShowsTheOriginalInItsDetails()
{
    const QSqlError error(QStringLiteral("Unable to fetch row"), QStringLiteral("disk I/O error"),
                          QSqlError::StatementError, QStringLiteral("10"));
    QWidget parent;
    // The call returns while the box is still open, so its texts can be read here and the test
    // closes it itself.
    QMessageBox *box = ui::showMessage(&parent, archive_sql::message(archive_sql::Engine::Sqlite, error,
                                                                     QStringLiteral("/data/lab.sqlite")));
    QCOMPARE(box->text(), QStringLiteral("试验记录库出错。\n") + QDir::toNativeSeparators(QStringLiteral("/data/lab.sqlite"))); // as the system writes paths
    QCOMPARE(box->detailedText(), error.text());
    QCOMPARE(box->windowTitle(), QStringLiteral("车辙"));
    box->close();
    // A message without an original has no details.
    box = ui::showMessage(&parent, QStringLiteral("请选择一个要打开的试验。"));
    QCOMPARE(box->text(), QStringLiteral("请选择一个要打开的试验。"));
    QVERIFY(box->detailedText().isEmpty());
    box->close();
}

// The box is a widget and needs a QApplication, which the guiless main would not create.
QTEST_MAIN(TestArchiveMessages)
#include "tst_archive_messages.moc"
