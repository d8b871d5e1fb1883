#pragma once
// An .xlsx file as a spreadsheet program sees it, read back by tests/support/xlsx-read (Python's standard
// library: the zip, its shared strings, the cell types, the number formats and the frozen pane).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QtTest>
#include <vector>

namespace xlsxread {

struct Cell {
    QString type; // "number", "date", "text"; empty when the cell is absent
    QJsonValue value;
    QString format;
    double number() const { return value.toDouble(); }
    QString text() const { return value.toString(); }
};

struct Sheet {
    QString name;
    int frozenRows = 0, frozenCols = 0;
    QJsonObject cells;
    QJsonArray cols;

    Cell cell(const QString &ref) const
    {
        const QJsonObject c = cells.value(ref).toObject();
        return {c.value(QStringLiteral("type")).toString(), c.value(QStringLiteral("value")),
                c.value(QStringLiteral("format")).toString()};
    }
    // The width of column n (1 = A) as the file sets it; 0 when it sets none.
    double width(int n) const
    {
        for (const QJsonValue &v : cols) {
            const QJsonObject c = v.toObject();
            if (c.value(QStringLiteral("min")).toInt() <= n && n <= c.value(QStringLiteral("max")).toInt())
                return c.value(QStringLiteral("width")).toDouble();
        }
        return 0;
    }
    // Rows that hold at least one cell.
    int rowCount() const
    {
        QSet<QString> rows;
        for (auto it = cells.begin(); it != cells.end(); ++it)
            rows.insert(it.key().mid(it.key().indexOf(QRegularExpression(QStringLiteral("[0-9]")))));
        return int(rows.size());
    }
};

// The sheets of the file; empty (with a test failure) when it cannot be read.
inline std::vector<Sheet> read(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("python3"), {QStringLiteral(RUTLAB_FIXTURES "/../support/xlsx-read"), path});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("xlsx-read: %s", p.readAllStandardError().constData());
        return {};
    }
    std::vector<Sheet> sheets;
    for (const QJsonValue &v : QJsonDocument::fromJson(p.readAllStandardOutput()).object().value(QStringLiteral("sheets")).toArray()) {
        const QJsonObject o = v.toObject();
        Sheet s;
        s.name = o.value(QStringLiteral("name")).toString();
        const QJsonObject frozen = o.value(QStringLiteral("frozen")).toObject();
        s.frozenRows = frozen.value(QStringLiteral("rows")).toInt();
        s.frozenCols = frozen.value(QStringLiteral("cols")).toInt();
        s.cells = o.value(QStringLiteral("cells")).toObject();
        s.cols = o.value(QStringLiteral("cols")).toArray();
        sheets.push_back(s);
    }
    return sheets;
}

// The spreadsheet's serial of a date: days since 1899-12-30.
inline double serial(const QDate &date) { return double(QDate(1899, 12, 30).daysTo(date)); }

} // namespace xlsxread
