#pragma once
// The calibration register of the tester's sensors, as plain values: who calibrated which sensor when and
// until when, under which certificate, and which calibration was in force when a test ran. Records are only
// ever added (a correction is a newer record) or withdrawn with a reason.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace calibration {

enum class Sensor { Displacement1, Displacement2, Temperature1, Temperature2 };
inline constexpr Sensor kSensors[] = {Sensor::Displacement1, Sensor::Displacement2, Sensor::Temperature1,
                                      Sensor::Temperature2};
QString sensorName(Sensor sensor);  // the stored word: "disp1", "disp2", "temp1", "temp2"
std::optional<Sensor> sensorNamed(const QString &name);
QString sensorLabel(Sensor sensor); // 位移传感器1 …, 温度传感器2
bool isDisplacement(Sensor sensor);
// The displacement sensor of a specimen's channel (1 or 2).
Sensor displacementOf(int channel);

struct Record {
    qint64 id = 0;
    Sensor sensor = Sensor::Displacement1;
    QString certificate;
    QDate calibratedOn, validUntil;
    QString by;              // who calibrated it (a lab, a person)
    QByteArray tableSha256;  // displacement: lower-case hex of the conversion table file it belongs to
    QString reason;          // why it was added (a new calibration, a correction of an earlier record)
    QString recordedAt, host, osUser; // when (ISO 8601 UTC), on which PC and by whom it was added
    bool withdrawn = false;
    QString withdrawnAt, withdrawnBy, withdrawnReason;
};

// Why the record cannot be added, in Chinese; empty when it can: a certificate, who calibrated, a reason and
// both dates are needed, the end not before the start; a displacement sensor's record names its table file
// (64 hex digits), a temperature sensor's none.
QString recordProblem(const Record &record);
// A date typed as yyyy-MM-dd; an invalid date for anything else.
QDate dateNamed(const QString &text);

enum class State { InForce, Expired, None, TableMismatch, Unchecked };
QString stateName(State state); // the stored word: "in_force", "expired", "none", "table_mismatch", "unchecked"
std::optional<State> stateNamed(const QString &name);

// The calibration of one sensor at a test: the record concerned (in force, or the one that expired or does not
// fit the table) with its certificate and end; none for None and Unchecked.
struct AtTest {
    Sensor sensor = Sensor::Displacement1;
    State state = State::None;
    QString certificate;
    QDate validUntil;
    bool tableChecked = false; // displacement: the table file's hash at the test was known and compared
    bool operator==(const AtTest &) const = default;
};

// What a test used: the date it ran (invalid when the file's date cannot be read), the second displacement
// and temperature channels, and the SHA-256 (hex) of the conversion table file the program converted with
// (empty when not known, e.g. a file opened or imported).
struct Use {
    QDate testDate;
    bool disp2 = false;
    bool temp2 = false;
    QByteArray tableSha256;
};

// The calibration of each sensor in use (displacement 1 and temperature 1 always): the newest record not
// withdrawn whose calibrated-on ≤ test date ≤ valid-until is in force, unless it belongs to another table
// file than the test's; with none in force, the newest record begun on or before the test date is Expired;
// with none at all, None. A test date that cannot be read is Unchecked: no state is guessed.
std::vector<AtTest> atTest(const std::vector<Record> &records, const Use &use);

// How the operator reads it: "在有效期内（证书 X，有效期至 D）", "没有标定记录", "标定已过期（证书 X，有效期至 D）",
// "换算表与标定不符（证书 X）", "未核对（试验日期无法识别）".
QString stateText(const AtTest &at);
// The sensors whose state is to be told before a test (none in force), each "位移传感器1：标定已过期（…）".
QStringList warnings(const std::vector<AtTest> &states);

// The form an entry keeps it in, and back; nullopt for a text this cannot read. An entry recorded before
// calibrations were kept has an empty text.
QString snapshotText(const std::vector<AtTest> &states);
std::optional<std::vector<AtTest>> snapshotFrom(const QString &text);
// The entry's calibration of the displacement sensor of channel as shown: its state text, or "未记录" for an
// entry recorded before calibrations were kept (or a text this cannot read).
QString displacementText(const QString &snapshot, int channel);
// Every sensor of the entry, one per line (the archive window's tooltip).
QString snapshotSummary(const QString &snapshot);

} // namespace calibration
