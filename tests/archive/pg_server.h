#pragma once
// The PostgreSQL server CTest starts for the archive tests (tests/support/pg-cluster): its connection string,
// a fresh database on it for each case, and stopping and starting it in the middle of a case.
#include "archive/archive_sql.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUrl>
#include <QtTest>

namespace pg_server {

inline QString stateDir() { return qEnvironmentVariable("RUTLAB_TEST_PG"); }

// Under CTest the server is always there; a test run by hand without it leaves the server rows out.
inline bool wanted() { return !stateDir().isEmpty(); }

inline QString url()
{
    QFile f(stateDir() + QStringLiteral("/url"));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("no test server: %s missing (run the test through ctest)", qPrintable(f.fileName()));
    return QString::fromUtf8(f.readAll()).trimmed();
}

inline QString withDatabase(const QString &database)
{
    QUrl u(url());
    u.setPath(QLatin1Char('/') + database);
    return u.toString();
}

// A connection of its own to location (a file or a server), as another program would have.
struct RawConnection {
    QString name;
    explicit RawConnection(const QString &location, const QString &connection = QStringLiteral("raw"))
        : name(connection)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(archive_sql::driverName(archive_sql::engineOf(location)), name);
        QString error;
        if (!archive_sql::configure(db, location, 5000, false, QString(), &error) || !db.open())
            qFatal("cannot open %s: %s %s", qPrintable(location), qPrintable(error), qPrintable(db.lastError().text()));
    }
    ~RawConnection()
    {
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }
    bool exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name));
        return q.exec(sql);
    }
    QVariant value(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name));
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
};

// An empty database for one case (name: a plain identifier), as its connection string.
inline QString freshDatabase(const QString &name)
{
    RawConnection admin(url(), QStringLiteral("pg-admin"));
    admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(name));
    if (!admin.exec(QStringLiteral("CREATE DATABASE %1").arg(name)))
        qFatal("cannot create database %s", qPrintable(name));
    return withDatabase(name);
}

// pause stops the server keeping its data, resume starts it again on the same port.
inline bool control(const QString &command)
{
    return QProcess::execute(QStringLiteral(RUTLAB_PG_CLUSTER), {command, stateDir()}) == 0;
}

// The engine column of a case that runs on both: "sqlite" always, "postgresql" when the server is there.
inline void addEngines()
{
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    if (wanted())
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

} // namespace pg_server
