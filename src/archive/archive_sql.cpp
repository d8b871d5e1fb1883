#include "archive/archive_sql.h"

#include "core/file_errors.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QUrl>
#include <QUrlQuery>

namespace archive_sql {

namespace {

bool isServer(const QString &location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString serverName(const QUrl &url)
{
    QUrl shown = url;
    shown.setPassword(QString());
    return shown.toString(QUrl::RemovePassword);
}

} // namespace

Engine engineOf(const QString &location) { return isServer(location) ? Engine::Postgres : Engine::Sqlite; }

QString withoutPassword(const QString &text)
{
    // user:password@ of a URL, also once a file path has folded its "//"; password=... of a key=value string.
    static const QRegularExpression userInfo(QStringLiteral(":[^:@/\\\\\\s]+@"));
    static const QRegularExpression keyword(QStringLiteral("(password\\s*=\\s*)('[^']*'|\\S+)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(userInfo, QStringLiteral("@"));
    out.replace(keyword, QStringLiteral("\\1***"));
    return out;
}

QString displayName(const QString &location)
{
    if (isServer(location))
        return withoutPassword(serverName(QUrl(location)));
    // A mistyped server string ("postgresq://user:secret@...") is taken for a file name: still no password.
    return withoutPassword(QDir::toNativeSeparators(location));
}

QString archiveIdentity(const QString &location)
{
    if (!isServer(location))
        return QDir::cleanPath(QDir(location).absolutePath());
    const QUrl url(location);
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(url.userName(), url.host().toLower())
        .arg(url.port(5432))
        .arg(url.path().mid(1));
}

QString driverName(Engine engine)
{
    return engine == Engine::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QList<std::pair<QString, QString>> serverOptions(int busyTimeoutMs)
{
    const int connectSeconds = qMax(2, busyTimeoutMs / 1000);
    return {
        {QStringLiteral("sslmode"), QStringLiteral("prefer")},
        // A server that does not answer must not hold a save for long.
        {QStringLiteral("connect_timeout"), QString::number(connectSeconds)},
        // A peer that went away without closing (a cable pulled, a PC switched off, a half-open connection)
        // is noticed by the connection itself: an idle one after keepalives_idle + interval × count seconds,
        // one waiting for its data to be acknowledged after tcp_user_timeout (libpq 12 and later; the
        // program ships 15). A server process that is there but does not run is the recorder's deadline's.
        {QStringLiteral("keepalives"), QStringLiteral("1")},
        {QStringLiteral("keepalives_idle"), QString::number(kServerKeepaliveIdleSeconds)},
        {QStringLiteral("keepalives_interval"), QString::number(kServerKeepaliveIntervalSeconds)},
        {QStringLiteral("keepalives_count"), QString::number(kServerKeepaliveCount)},
        {QStringLiteral("tcp_user_timeout"), QString::number(kServerTcpUserTimeoutMs)},
        // The lab's administrator sees which sessions are this program's (pg_stat_activity).
        {QStringLiteral("application_name"), QStringLiteral("rutlab")},
    };
}

bool configure(QSqlDatabase &db, const QString &location, int busyTimeoutMs, bool readOnly,
               const QString &password, QString *error)
{
    if (!isServer(location)) {
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs);
        if (readOnly)
            options += QStringLiteral(";QSQLITE_OPEN_READONLY");
        db.setDatabaseName(location);
        db.setConnectOptions(options);
        return true;
    }
    const QUrl url(location, QUrl::StrictMode);
    const QString database = url.path().mid(1);
    auto refuse = [&](const QString &why) {
        if (error)
            *error = why + QLatin1Char('\n') + serverName(url);
        return false;
    };
    if (!url.isValid() || url.host().isEmpty() || database.isEmpty() || database.contains(QLatin1Char('/')))
        return refuse(QStringLiteral("试验记录服务器的连接串不完整，应为 postgresql://用户@主机:端口/数据库"));
    // A password in the settings would be readable by anyone who can read system.ini.
    if (!url.password().isEmpty())
        return refuse(QStringLiteral("连接串中不能写密码：请把密码写在 PostgreSQL 密码文件（PGPASSFILE 或 ~/.pgpass）中"));
    // Options go into libpq's key=value string: only plain keys and values, so a setting cannot add others.
    static const QRegularExpression key(QStringLiteral("^[a-z_]+$"));
    static const QRegularExpression value(QStringLiteral("^[A-Za-z0-9_.:/@-]+$"));
    QStringList options;
    QStringList given;
    for (const auto &[k, v] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (!key.match(k).hasMatch() || !value.match(v).hasMatch() || k == QLatin1String("password")
            || k == QLatin1String("passfile"))
            return refuse(QStringLiteral("连接串中的选项无法使用：%1").arg(k));
        given << k;
        options << k + QLatin1Char('=') + v;
    }
    for (const auto &[k, v] : serverOptions(busyTimeoutMs))
        if (!given.contains(k))
            options << k + QLatin1Char('=') + v;
    db.setHostName(url.host());
    if (url.port() > 0)
        db.setPort(url.port());
    db.setDatabaseName(database);
    db.setUserName(url.userName());
    db.setPassword(password);
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return true;
}

QStringList connectionSetup(Engine engine)
{
    if (engine == Engine::Postgres)
        return {QStringLiteral("SET client_min_messages = warning"),
                QStringLiteral("SET lock_timeout = %1").arg(kServerLockTimeoutMs),
                QStringLiteral("SET statement_timeout = %1").arg(kServerStatementTimeoutMs)};
    return {QStringLiteral("PRAGMA foreign_keys = ON")};
}

QStringList beginWrite(Engine engine)
{
    if (engine == Engine::Postgres) // the key is any number fixed for this program's archive
        return {QStringLiteral("BEGIN"), QStringLiteral("SELECT pg_advisory_xact_lock(7875426)")};
    return {QStringLiteral("BEGIN IMMEDIATE")};
}

QStringList beginEntryWrite(Engine engine)
{
    if (engine == Engine::Postgres)
        return {QStringLiteral("BEGIN"), QStringLiteral("SELECT pg_advisory_xact_lock_shared(7875426)")};
    return beginWrite(engine);
}

QString entryHostLock(Engine engine)
{
    // The two-number key space, apart from the archive's own lock; PCs whose names hash alike only queue.
    return engine == Engine::Postgres ? QStringLiteral("SELECT pg_advisory_xact_lock(7875426, hashtext(?))") : QString();
}

QString newFileSetup(Engine engine)
{
    return engine == Engine::Postgres ? QString() : QStringLiteral("PRAGMA encoding = 'UTF-16le'");
}

QString probe(Engine engine)
{
    return engine == Engine::Postgres ? QStringLiteral("SELECT 1") : QStringLiteral("SELECT count(*) FROM sqlite_master");
}

QString idColumn(Engine engine)
{
    return engine == Engine::Postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY");
}

QString realColumn(Engine engine)
{
    return engine == Engine::Postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
}

QString bytesColumn(Engine engine) { return engine == Engine::Postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB"); }

namespace {

Fault classifyServer(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    const QString text = error.databaseText() + QLatin1Char(' ') + error.driverText();
    if (code.startsWith(QLatin1String("28")) || text.contains(QLatin1String("password authentication failed"))
        || text.contains(QLatin1String("no password supplied")))
        return Fault::Login;
    if (code == QLatin1String("55P03") || code == QLatin1String("57014"))
        return Fault::Busy; // lock_timeout or statement_timeout: another writer held on too long
    if (code == QLatin1String("3D000"))
        return Fault::CannotOpen; // no such database
    if (code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P"))
        || error.type() == QSqlError::ConnectionError || text.contains(QLatin1String("connection"))
        || text.contains(QLatin1String("server closed")))
        return Fault::Unreachable;
    if (code == QLatin1String("25006") || code == QLatin1String("42501"))
        return Fault::ReadOnly;
    if (code == QLatin1String("53100"))
        return Fault::Full;
    return Fault::Other;
}

// The operator's words for what libpq and the server say in English; the original goes to the details.
QString serverReason(const QSqlError &error)
{
    struct Known {
        const char *server;
        const char *chinese;
    };
    static const Known known[] = {
        {"Connection refused", "服务器拒绝连接（服务器程序没有运行，或端口不对）"},
        {"could not translate host name", "找不到服务器（主机名不对，或域名解析失败）"},
        {"Name or service not known", "找不到服务器（主机名不对，或域名解析失败）"},
        {"No route to host", "网络不通，到不了服务器"},
        {"Network is unreachable", "网络不通，到不了服务器"},
        {"timeout expired", "连接服务器超时"},
        {"timed out", "连接服务器超时"},
        {"server closed the connection", "服务器中断了连接"},
        {"terminating connection", "服务器中断了连接"},
        {"no connection to the server", "与服务器的连接已断开"},
        {"could not send data", "无法向服务器发送数据"},
        {"could not receive data", "无法从服务器接收数据"},
        {"the database system is starting up", "服务器正在启动，请稍后再试"},
        {"the database system is shutting down", "服务器正在关闭"},
        {"the database system is in recovery mode", "服务器正在恢复，请稍后再试"},
        {"too many clients", "服务器的连接数已满"},
        {"SSL", "加密连接（TLS）无法建立：服务器不支持，或连接串的 sslmode 要求不符"},
        {"lock timeout", "等待其他程序释放试验记录超时"},
        {"statement timeout", "服务器处理超时"},
        {"permission denied", "没有权限"},
        {"does not exist", "服务器上缺少所需的数据库或表"},
    };
    const QString text = error.text();
    for (const Known &k : known)
        if (text.contains(QLatin1String(k.server), Qt::CaseInsensitive))
            return QString::fromUtf8(k.chinese);
    return QStringLiteral("服务器报告了错误");
}

} // namespace

Fault classify(Engine engine, const QSqlError &error)
{
    if (error.type() == QSqlError::NoError)
        return Fault::None;
    if (engine == Engine::Postgres)
        return classifyServer(error);
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff; // primary result code of an extended one
    if (!ok)
        return Fault::Other;
    switch (code) {
    case 5:  // SQLITE_BUSY
    case 6:  // SQLITE_LOCKED
        return Fault::Busy;
    case 8:  // SQLITE_READONLY
        return Fault::ReadOnly;
    case 11: // SQLITE_CORRUPT
    case 26: // SQLITE_NOTADB
        return Fault::NotADatabase;
    case 14: // SQLITE_CANTOPEN
        return Fault::CannotOpen;
    case 13: // SQLITE_FULL
        return Fault::Full;
    default:
        return Fault::Other;
    }
}

QString message(Engine engine, const QSqlError &error, const QString &location)
{
    const QString where = displayName(location);
    if (engine == Engine::Postgres) {
        switch (classify(engine, error)) {
        case Fault::Login:
            return QStringLiteral("试验记录服务器拒绝登录：用户名或密码不对。密码请写在 PostgreSQL 密码文件"
                                  "（PGPASSFILE 或 ~/.pgpass）中。\n%1")
                .arg(where);
        case Fault::Unreachable:
            return files::withDetails(QStringLiteral("无法连接试验记录服务器：%1。\n%2").arg(serverReason(error), where),
                                      withoutPassword(error.text()));
        case Fault::CannotOpen:
            return QStringLiteral("试验记录服务器上没有这个数据库。\n%1").arg(where);
        case Fault::Busy:
            return files::withDetails(QStringLiteral("试验记录服务器正被另一程序占用，没有及时应答，请稍后再试。\n%1").arg(where),
                                      withoutPassword(error.text()));
        case Fault::ReadOnly:
            return QStringLiteral("没有在试验记录服务器上写入的权限。\n%1").arg(where);
        case Fault::Full:
            return QStringLiteral("试验记录服务器的磁盘已满，试验记录无法写入。\n%1").arg(where);
        default:
            return files::withDetails(QStringLiteral("试验记录服务器出错：%1。\n%2").arg(serverReason(error), where),
                                      withoutPassword(error.text()));
        }
    }
    switch (classify(engine, error)) {
    case Fault::Busy:
        return QStringLiteral("试验记录库正被另一程序占用，请稍后再试。\n%1").arg(where);
    case Fault::ReadOnly:
        return QStringLiteral("试验记录库文件是只读的，无法写入。\n%1").arg(where);
    case Fault::NotADatabase:
        return QStringLiteral("试验记录库文件已损坏或不是试验记录库。\n%1").arg(where);
    case Fault::CannotOpen:
        return QStringLiteral("无法打开试验记录库文件。\n%1").arg(where);
    case Fault::Full:
        return QStringLiteral("磁盘已满，试验记录无法写入。\n%1").arg(where);
    default:
        break;
    }
    return files::withDetails(QStringLiteral("试验记录库出错。\n%1").arg(where), error.text());
}

QString noAnswer(const QString &location, int seconds)
{
    if (isServer(location))
        return QStringLiteral("无法连接试验记录服务器：服务器 %1 秒内没有应答。\n%2").arg(seconds).arg(displayName(location));
    return QStringLiteral("试验记录库 %1 秒内没有完成写入。\n%2").arg(seconds).arg(displayName(location));
}

} // namespace archive_sql
