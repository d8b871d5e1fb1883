#include "lab/export_columns.h"

#include <QDir>

ExportCell ExportCell::ofText(const QString &text)
{
    ExportCell c;
    c.text = text;
    return c;
}

ExportCell ExportCell::ofNumber(double value)
{
    ExportCell c;
    c.kind = Kind::Number;
    c.text = numberText(value);
    c.number = c.text.toDouble();
    return c;
}

ExportCell ExportCell::ofInteger(qint64 value)
{
    ExportCell c;
    c.kind = Kind::Number;
    c.text = QString::number(value);
    c.number = double(value);
    return c;
}

ExportCell ExportCell::ofDate(const QString &stored)
{
    ExportCell c = ofText(stored);
    // An older entry may hold its file's date text as it stood ("17 Dec 2026"): a date too where it reads as one.
    const QString iso = stored.size() == 10 ? stored : isoTestDate(stored);
    const QDate date = QDate::fromString(iso, Qt::ISODate);
    if (date.isValid() && iso.size() == 10) {
        c.text = iso;
        c.kind = Kind::Date;
        c.date = date;
    }
    return c;
}

const std::vector<ExportColumn> &archiveExportColumns()
{
    using C = ExportCell;
    static const std::vector<ExportColumn> columns = {
        {QStringLiteral("编号"), [](const SpecimenRow &r) { return C::ofInteger(r.id); }},
        {QStringLiteral("试验日期"), [](const SpecimenRow &r) { return C::ofDate(r.testDate); }},
        {QStringLiteral("项目"), [](const SpecimenRow &r) { return C::ofText(r.project); }},
        {QStringLiteral("试验编号"), [](const SpecimenRow &r) { return C::ofText(r.testNumber); }},
        {QStringLiteral("试件编号"), [](const SpecimenRow &r) { return C::ofText(r.specimenNumber); }},
        {QStringLiteral("位移通道"), [](const SpecimenRow &r) { return C::ofInteger(r.channel); }},
        {QStringLiteral("试验温度(℃)"), [](const SpecimenRow &r) { return C::ofNumber(r.temperature); }},
        {QStringLiteral("试验时间(min)"), [](const SpecimenRow &r) { return C::ofNumber(r.workingMinutes); }},
        {QStringLiteral("d1(mm)"), [](const SpecimenRow &r) { return C::ofNumber(r.d1); }},
        {QStringLiteral("d2(mm)"), [](const SpecimenRow &r) { return C::ofNumber(r.d2); }},
        {QStringLiteral("动稳定度(次/mm)"),
         [](const SpecimenRow &r) { return r.reportedDs ? C::ofNumber(*r.reportedDs) : C::ofText(reportedDsText(r.reportedDs)); }},
        {QStringLiteral("终点车辙深度(mm)"), [](const SpecimenRow &r) { return C::ofNumber(r.finalDepth); }},
        {QStringLiteral("C2"), [](const SpecimenRow &r) { return C::ofNumber(r.c2); }},
        {QStringLiteral("试验文件"), [](const SpecimenRow &r) { return C::ofText(QDir::toNativeSeparators(r.path)); }},
        // After the file, so the columns a script already reads keep their places.
        {QStringLiteral("混合料类型"), [](const SpecimenRow &r) { return C::ofText(r.specimenData.mixtureType); }},
        {QStringLiteral("动稳定度要求(次/mm)"),
         [](const SpecimenRow &r) { return r.specimenData.requiredDs ? C::ofNumber(*r.specimenData.requiredDs) : C::ofText(QString()); }},
        // An older version of an overwritten file describes the same specimen as its newer one: without the
        // PC and the version a reader would count it twice.
        {QStringLiteral("计算机"), [](const SpecimenRow &r) { return C::ofText(r.host); }},
        {QStringLiteral("版本"), [](const SpecimenRow &r) { return C::ofText(versionText(r)); }},
        {QStringLiteral("备注"), [](const SpecimenRow &r) { return C::ofText(dsNoteText(r)); }},
        // Whether the test ran under the method's conditions, as judged when it was recorded, and why not.
        {QStringLiteral("有效性"), [](const SpecimenRow &r) { return C::ofText(validityText(r.validity)); }},
        {QStringLiteral("有效性说明"), [](const SpecimenRow &r) { return C::ofText(r.validityReasons); }},
    };
    return columns;
}
