/*
 * Decides from the calibration records which state each sensor in use was in on a test's date, and
 * turns the answer into warnings, Chinese text and a JSON snapshot. atTest works the states out;
 * stateText words one, warnings picks those to be told, and snapshotText packs them for keeping.
 * Later displays go through snapshotFrom, so they show the state as it was judged then, whatever
 * records have come since. The functions share nothing but constant tables and patterns, and
 * report failure through their return values.
 */
#include "lab/calibration.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace calibration {

namespace {

struct SensorInfo {
    Sensor sensor;
    const char *name;
    const char *label;
};
// sensorName and sensorLabel index this table with the enum's value, so the rows must stand in the
// order of Sensor; a new sensor needs its row at the matching position. The names also go into
// snapshots, and renaming one would make older snapshots unreadable to snapshotFrom.
const SensorInfo kInfo[] = {
    {Sensor::Displacement1, "disp1", "位移传感器1"},
    {Sensor::Displacement2, "disp2", "位移传感器2"},
    {Sensor::Temperature1, "temp1", "温度传感器1"},
    {Sensor::Temperature2, "temp2", "温度传感器2"},
};

// Searched in both directions, so the order of rows is free, but the words are stored in snapshots
// and have to stay as they are.
const std::pair<State, const char *> kStateNames[] = {
    {State::InForce, "in_force"}, {State::Expired, "expired"}, {State::None, "none"},
    {State::TableMismatch, "table_mismatch"}, {State::Unchecked, "unchecked"},
};

QString isoDate(const QDate &d) { return d.toString(Qt::ISODate); }

} // namespace

QString sensorName(Sensor sensor) { return QLatin1String(kInfo[int(sensor)].name); }

std::optional<Sensor> sensorNamed(const QString &name)
{
    for (const SensorInfo &i : kInfo)
        if (name == QLatin1String(i.name))
            return i.sensor;
    return std::nullopt;
}

QString sensorLabel(Sensor sensor) { return QString::fromUtf8(kInfo[int(sensor)].label); }

bool isDisplacement(Sensor sensor) { return sensor == Sensor::Displacement1 || sensor == Sensor::Displacement2; }

Sensor displacementOf(int channel) { return channel == 2 ? Sensor::Displacement2 : Sensor::Displacement1; }

QDate dateNamed(const QString &text)
{
    // Exactly yyyy-MM-dd: "2026-2-30" or "2026/02/01" are refused, never read as some nearby date.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern settles the form and QDate then refuses days that do not exist: "2026-02-30"
    // passes the first check and still comes back invalid. Blanks around the date are dropped.
    return form.match(text.trimmed()).hasMatch() ? QDate::fromString(text.trimmed(), Qt::ISODate) : QDate();
}

// Returns the first problem met, so a record with several shows them one at a time. Both dates are
// known to be valid before they are compared.
QString recordProblem(const Record &r)
{
    if (r.certificate.trimmed().isEmpty())
        return QStringLiteral("标定记录需要填写证书编号。");
    if (r.by.trimmed().isEmpty())
        return QStringLiteral("标定记录需要填写标定单位或人员。");
    if (!r.calibratedOn.isValid())
        return QStringLiteral("标定日期无法识别（格式：2026-12-18）。");
    if (!r.validUntil.isValid())
        return QStringLiteral("有效期至的日期无法识别（格式：2026-12-18）。");
    if (r.validUntil < r.calibratedOn)
        return QStringLiteral("有效期至 %1 早于标定日期 %2。").arg(isoDate(r.validUntil), isoDate(r.calibratedOn));
    // Capital A to F are refused because atTest compares hashes byte by byte, and the same hash in
    // capitals would count as another table.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    if (isDisplacement(r.sensor) && !hex.match(QString::fromLatin1(r.tableSha256)).hasMatch())
        return QStringLiteral("位移传感器的标定记录需要对应的换算表文件。");
    if (!isDisplacement(r.sensor) && !r.tableSha256.isEmpty())
        return QStringLiteral("温度传感器的标定记录不对应换算表文件。");
    if (r.reason.trimmed().isEmpty())
        return QStringLiteral("添加标定记录需要填写原因。");
    return QString();
}

QString stateName(State state)
{
    for (const auto &[s, name] : kStateNames)
        if (s == state)
            return QLatin1String(name);
    return QString();
}

std::optional<State> stateNamed(const QString &name)
{
    for (const auto &[s, word] : kStateNames)
        if (name == QLatin1String(word))
            return s;
    return std::nullopt;
}

std::vector<AtTest> atTest(const std::vector<Record> &records, const Use &use)
{
    // The order built here is the order of the results, and so of the warnings and the snapshot's
    // lines.
    std::vector<Sensor> used = {Sensor::Displacement1};
    if (use.disp2)
        used.push_back(Sensor::Displacement2);
    used.push_back(Sensor::Temperature1);
    if (use.temp2)
        used.push_back(Sensor::Temperature2);
    std::vector<AtTest> out;
    for (Sensor sensor : used) {
        AtTest at;
        at.sensor = sensor;
        if (!use.testDate.isValid()) {
            at.state = State::Unchecked;
            out.push_back(at);
            continue;
        }
        // Newest first: a correction is a later record, and takes the place of the one it corrects.
        const Record *inForce = nullptr, *begun = nullptr;
        // One pass keeps two candidates. Among records covering the test date the highest id wins,
        // whatever its calibration date; begun goes by the latest calibration date, and id only
        // breaks ties. For a test on 2025-07-01, record 1 (2025-01-01 to 2025-12-31) and record 2
        // (2025-06-01 to 2026-05-31) both cover it, so record 2 is in force.
        for (const Record &r : records) {
            if (r.sensor != sensor || r.withdrawn || r.calibratedOn > use.testDate)
                continue;
            if (r.validUntil >= use.testDate && (!inForce || r.id > inForce->id))
                inForce = &r;
            if (!begun || r.calibratedOn > begun->calibratedOn || (r.calibratedOn == begun->calibratedOn && r.id > begun->id))
                begun = &r;
        }
        // With nothing in force, whatever had begun by the test date had also ended before it, so
        // begun is the expired record to name.
        const Record *concerned = inForce ? inForce : begun;
        if (concerned) {
            at.certificate = concerned->certificate;
            at.validUntil = concerned->validUntil;
        }
        // With no hash known for the test the comparison is skipped: the sensor can still be
        // InForce, but with tableChecked false, which snapshotSummary points out.
        at.tableChecked = isDisplacement(sensor) && !use.tableSha256.isEmpty();
        if (!concerned)
            at.state = State::None;
        else if (!inForce)
            at.state = State::Expired;
        else if (at.tableChecked && inForce->tableSha256 != use.tableSha256)
            at.state = State::TableMismatch;
        else
            at.state = State::InForce;
        out.push_back(at);
    }
    return out;
}

QString stateText(const AtTest &at)
{
    switch (at.state) {
    case State::InForce:
        // Both values go into one arg() call, which fills the places together; chained calls would
        // also replace a "%2" that happened to stand in the certificate number.
        return QStringLiteral("在有效期内（证书 %1，有效期至 %2）").arg(at.certificate, isoDate(at.validUntil));
    case State::Expired:
        return QStringLiteral("标定已过期（证书 %1，有效期至 %2）").arg(at.certificate, isoDate(at.validUntil));
    case State::None:
        return QStringLiteral("没有标定记录");
    case State::TableMismatch:
        return QStringLiteral("换算表与标定不符（证书 %1）").arg(at.certificate);
    case State::Unchecked:
        return QStringLiteral("未核对（试验日期无法识别）");
    }
    return QString();
}

QStringList warnings(const std::vector<AtTest> &states)
{
    QStringList out;
    for (const AtTest &at : states)
        if (at.state != State::InForce)
            out << sensorLabel(at.sensor) + QStringLiteral("：") + stateText(at);
    return out;
}

QString snapshotText(const std::vector<AtTest> &states)
{
    QJsonArray all;
    for (const AtTest &at : states) {
        QJsonObject o{{QStringLiteral("sensor"), sensorName(at.sensor)}, {QStringLiteral("state"), stateName(at.state)}};
        // Empty fields are left out, and snapshotFrom reads a missing key back as an empty text,
        // an invalid date or false, so the results of atTest survive the round trip.
        if (!at.certificate.isEmpty())
            o.insert(QStringLiteral("certificate"), at.certificate);
        if (at.validUntil.isValid())
            o.insert(QStringLiteral("valid_until"), isoDate(at.validUntil));
        if (isDisplacement(at.sensor))
            o.insert(QStringLiteral("table_checked"), at.tableChecked);
        all.append(o);
    }
    return QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact));
}

std::optional<std::vector<AtTest>> snapshotFrom(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // An empty text is a parse error and ends here too, whereas "[]" is valid and gives an empty
    // list.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    std::vector<AtTest> out;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        const std::optional<Sensor> sensor = sensorNamed(o.value(QStringLiteral("sensor")).toString());
        const std::optional<State> state = stateNamed(o.value(QStringLiteral("state")).toString());
        // One unknown word rejects the whole snapshot rather than dropping a sensor unnoticed.
        if (!sensor || !state)
            return std::nullopt;
        AtTest at;
        at.sensor = *sensor;
        at.state = *state;
        at.certificate = o.value(QStringLiteral("certificate")).toString();
        at.validUntil = QDate::fromString(o.value(QStringLiteral("valid_until")).toString(), Qt::ISODate);
        at.tableChecked = o.value(QStringLiteral("table_checked")).toBool();
        out.push_back(at);
    }
    return out;
}

QString displacementText(const QString &snapshot, int channel)
{
    const std::optional<std::vector<AtTest>> states = snapshotFrom(snapshot);
    if (states)
        for (const AtTest &at : *states)
            if (at.sensor == displacementOf(channel))
                return stateText(at);
    return QStringLiteral("未记录");
}

QString snapshotSummary(const QString &snapshot)
{
    const std::optional<std::vector<AtTest>> states = snapshotFrom(snapshot);
    if (!states)
        return QStringLiteral("标定：未记录");
    QStringList lines;
    // The note on an unchecked table is added only where a record was found; for Unchecked and
    // None there was nothing to compare.
    for (const AtTest &at : *states)
        lines << sensorLabel(at.sensor) + QStringLiteral("：") + stateText(at)
                + (isDisplacement(at.sensor) && !at.tableChecked && at.state != State::Unchecked && at.state != State::None
                       ? QStringLiteral("（换算表未核对）")
                       : QString());
    return lines.join(QLatin1Char('\n'));
}

} // namespace calibration
