#pragma once
// What the results archive keeps of one test data file, as plain values: the entry of the file and one
// specimen result per displacement channel. Built from the file's own bytes, so a save, an open and an
// import of the same file give the same entry.
#include "files/data_file.h"
#include "lab/calibration.h"
#include "lab/test_validity.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// How an entry came into the archive.
// Recovery: a test saved after it was recovered from the journal of a run the program did not finish.
enum class EntryOrigin { Save, Open, Import, Recovery };
QString originName(EntryOrigin origin); // the stored word: "save", "open", "import", "recovery"

// A rut-depth curve as the archive keeps it: rut depth (mm) over test time (min), at most kMaxCurvePoints
// points (see decimateCurve).
struct RutPoint {
    double minutes = 0;
    double depth = 0;
    bool operator==(const RutPoint &) const = default;
};
using RutCurve = std::vector<RutPoint>;
inline constexpr int kMaxCurvePoints = 400;

// The curve of one displacement channel of a test, decimated.
RutCurve curveOfTest(const LoadedTest &test, int channel);
// Keeps at most kMaxCurvePoints of points: the first and the last, and of each of equal runs of samples
// the lowest and the highest in their time order, so a jump, a dip or a spike of a single sample stays
// visible beside the other specimens' curves (even spacing would step over it).
RutCurve decimateCurve(const RutCurve &points);
// The stored form of a curve: bytes that read back to exactly these doubles. The points a test records lie
// on a grid (whole seconds, thousandths of a millimetre) and are kept as the changes from point to point in
// steps of it, about two bytes a point; a curve with a value off every grid is kept as single or double
// precision numbers instead, never rounded. A checksum closes the bytes.
QByteArray curveBytes(const RutCurve &curve);
// The curve of stored bytes; nullopt, with the reason in Chinese, for bytes cut short, damaged or of a form
// this program does not know: those are never read as points.
std::optional<RutCurve> curveFromBytes(const QByteArray &bytes, QString *why = nullptr);
// The text form archives of earlier versions kept ("minutes depth;minutes depth;..."), read when they are
// upgraded; nullopt for a text that is no curve.
std::optional<RutCurve> curveFromText(const QString &text);

// Lab-moulded (室内成型) or a field core (现场芯样).
enum class SpecimenSource { LabMoulded, FieldCore };

// What a lab knows of a test's specimen beyond the file: kept with the entry only, never written into the
// test data file. Every field is optional; an empty text or no value is "not known".
struct SpecimenData {
    QString mixtureType;  // e.g. AC-13, SMA-13
    QString binder;       // e.g. 70号道路石油沥青
    QString modifier;     // e.g. SBS
    QString sampleNumber; // design or sample number
    std::optional<double> asphaltContent; // %
    std::optional<double> airVoids;       // %
    std::optional<double> density;        // g/cm³
    std::optional<SpecimenSource> source;
    std::optional<double> requiredDs;     // the mixture's requirement: the least dynamic stability, 次/mm
    bool operator==(const SpecimenData &) const = default;
};

// The fields of SpecimenData, in the order the dialog shows them.
enum class SpecimenField { MixtureType, Binder, Modifier, SampleNumber, AsphaltContent, AirVoids, Density, Source, RequiredDs };
inline constexpr SpecimenField kSpecimenFields[] = {
    SpecimenField::MixtureType, SpecimenField::Binder,   SpecimenField::Modifier,
    SpecimenField::SampleNumber, SpecimenField::AsphaltContent, SpecimenField::AirVoids,
    SpecimenField::Density,     SpecimenField::Source,   SpecimenField::RequiredDs,
};
// The column and the change log's field name (fixed English words, e.g. "mixture_type").
QString specimenFieldName(SpecimenField field);
std::optional<SpecimenField> specimenFieldNamed(const QString &name);
// The field as the operator reads it, in Chinese, with its unit (e.g. "沥青含量（%）").
QString specimenFieldLabel(SpecimenField field);
bool isNumberField(SpecimenField field);
// The field's value as text (numbers as the archive shows them, the source in Chinese); empty when unknown.
QString specimenFieldText(const SpecimenData &data, SpecimenField field);
// Sets the field from a typed text: empty is unknown. False with a Chinese message for a text that is no
// number, out of the field's range, or no source this knows (室内成型 / 现场芯样).
bool setSpecimenField(SpecimenData &data, SpecimenField field, const QString &text, QString *error);
// Why the data cannot be stored (a number out of its range), in Chinese; empty when it can.
QString specimenDataProblem(const SpecimenData &data);
QString sourceText(SpecimenSource source);    // 室内成型 / 现场芯样
QString sourceName(SpecimenSource source);    // the stored word: "lab" / "field"
std::optional<SpecimenSource> sourceNamed(const QString &name);
// A mixture designation in the text: a letter code and a nominal size as a whole word (AC-13, sma-13,
// OGFC-13, ATB-25, AM-20), upper-cased; none when there is none or more than one different.
QString mixtureDesignation(const QString &text);

struct SpecimenResult {
    int channel = 1;                  // displacement channel 1 or 2
    double d1 = 0;                    // mm at t1
    double d2 = 0;                    // mm at t2
    double storedDs = 0;              // 630 / (d2 - d1) as the file holds it; 0 = not computable
    std::optional<double> reportedDs; // stored x C1 x C2 as the report prints it; none when not computable
    double finalDepth = 0;            // rut depth of the last sample row, mm
    RutCurve curve;                      // rut depth over test time, decimated; empty when not known
};

struct TestEntry {
    QString path;        // absolute
    QByteArray sha256;   // lower-case hex of the file's bytes
    QString recordedAt;  // when saved or imported, ISO 8601 UTC
    QString testDate;
    QString project;        // header value 1
    QString testNumber;     // header value 2
    QString specimenNumber; // header value 3
    QString specimenSize;
    double temperature = 0;    // test temperature, deg C
    double workingMinutes = 0; // working time, min
    double c2 = 1;             // specimen coefficient in force
    EntryOrigin origin = EntryOrigin::Import;
    QString host;   // the PC that made the entry
    QString osUser; // the Windows or Linux user logged in there
    // Immersed or dry: known only for a test this program ran and saved; none for opened and imported files.
    std::optional<bool> immersed;
    SpecimenData specimenData;
    std::vector<SpecimenResult> specimens;
    // Whether the test ran under the method's conditions, judged from its samples when recorded (see
    // test_validity): validityCode of the verdict, and the reasons; empty for an entry recorded before.
    QString validity, validityReasons;
    // The calibration of each sensor the test used as the register had it when the entry was recorded
    // (calibration::snapshotText); empty for an entry recorded before calibrations were kept.
    QString calibration;
};

// One row of the archive: a specimen result with the values of its entry.
struct SpecimenRow {
    qint64 id = 0;     // specimen id, what the command line and the evaluation name
    qint64 testId = 0; // entry id
    QString testDate, project, testNumber, specimenNumber, specimenSize;
    int channel = 1;
    double temperature = 0, workingMinutes = 0, c2 = 1;
    double d1 = 0, d2 = 0, storedDs = 0;
    std::optional<double> reportedDs;
    double finalDepth = 0;
    QString path;
    QByteArray sha256; // of the file's bytes when recorded: a file that no longer has them changed since
    QString recordedAt;
    QString host, osUser;
    std::optional<bool> immersed; // see TestEntry
    bool superseded = false;      // the file was overwritten on the same PC; a newer entry describes it
    QString c2Correction;         // the latest correction of C2, as the window shows it; empty when none
    SpecimenData specimenData;    // of the entry
    QString validity, validityReasons; // of the entry, see TestEntry
    QString calibration;               // of the entry, see TestEntry
    bool operator==(const SpecimenRow &) const = default;
};

// A specimen result's own values: a row of the archive without its entry's.
struct SpecimenValues {
    qint64 id = 0;
    qint64 testId = 0;
    int entry = 0; // the entry's index in its SpecimenTable
    int channel = 1;
    double d1 = 0, d2 = 0, storedDs = 0;
    std::optional<double> reportedDs;
    double finalDepth = 0;
};

// The report's dynamic stability for a stored value and C2 (C1 = 1.0), 3 decimals; none for the stored 0
// that marks a test without rut growth.
std::optional<double> reportedDs(float storedDs, float c2);
// How far a reported value may lie from stored x C2 and still be what reportedDs gave: half its last decimal,
// and what the single precision it is computed in loses (relative to the value).
inline constexpr double kReportedDsSlack = 0.0006;
inline constexpr double kReportedDsRelativeSlack = 3e-7;
// Whether reported is what reportedDs gives for the stored value and C2 (none with a stored 0).
bool reportedDsFollows(double storedDs, double c2, const std::optional<double> &reported);

QByteArray sha256Hex(const QByteArray &bytes);

// The test data file an entry was recorded from, as it is now: read within the size limit of opening one and
// parsed only while it holds the bytes the entry was recorded from, since other bytes (a sample changed, the
// file overwritten, a newer version) are another test than the one the entry's results describe.
struct RecordedTest {
    std::optional<LoadedTest> test;
    bool changed = false; // the file is there but holds other bytes
    QString why;          // no test, and why ("试验文件已改动", "试验文件已不存在", …)
};
RecordedTest readRecordedTest(const QString &path, const QByteArray &sha256);

// The PC and the user an entry is recorded for: RUTLAB_HOST_NAME / RUTLAB_OS_USER when set (tests play
// several PCs), else the machine's host name and the logged-in user.
QString currentHostName();
QString currentOsUser();

// A test date as the file holds it (the locale's short format of the PC that saved it, e.g. 2025/10/1) in
// ISO form (2025-10-01), which sorts as a date; the text unchanged when it is no date this reads.
QString isoTestDate(const QString &text);
// A stored test date in the operator's format (an older entry's date text read as isoTestDate reads it); a
// text that is no date as it is.
QString testDateText(const QString &stored);
// A date as the archive shows it: the operator's short date, or ISO where the locale has none of its own.
QString dateText(const QDate &date);

// A test's validity as the archive stores it ("valid", "questionable", "invalid"), and as it shows it:
// 有效 / 有疑问 / 无效, "未核对" for an entry recorded before tests were judged (an unknown code too).
QString validityCode(validity::Verdict v);
QString validityText(const QString &code);

// The entry of a parsed test data file: channel 1 always, channel 2 when the file holds it, its validity
// judged under limits (the archive's; none when they could not be read: the test is then not judged, and
// the entry says so).
TestEntry testEntryFromFile(const QString &path, const QByteArray &bytes, const LoadedTest &test, float c2,
                            EntryOrigin origin, std::optional<bool> immersed = std::nullopt,
                            const std::optional<validity::Thresholds> &limits = validity::Thresholds{});

// The entry's calibration (TestEntry::calibration) judged against the register: the test's date and its
// second displacement channel from the entry, the second temperature channel and the table file's hash as
// run gives them (not known for a file opened or imported: the table is then not compared).
QString calibrationOfEntry(const TestEntry &entry, const std::vector<calibration::Record> &records,
                           const calibration::Use &run);

// The text a row is filtered on: project, test number, specimen number, date and mixture type, case-folded, separated
// by a character no typed text holds.
QString filterHaystack(const SpecimenRow &row);
// Every blank-separated word of the filter occurs in the haystack (an empty filter matches everything). A
// word that reads as a date or the start of one (2019/1, 2019-1-5) matches that month or day only.
bool matchesFilter(const QString &haystack, const QStringList &words);
QStringList filterWords(const QString &filter);
// The rows the words `after` keep are among those `before` kept, so only those need testing again.
bool filterNarrows(const QStringList &before, const QStringList &after);

// A number as the archive shows it: the float's shortest text, as the main window and the file show it.
QString numberText(double v);
// The reported dynamic stability for tables and exports: the number, or "无法计算".
QString reportedDsText(const std::optional<double> &ds);

// A test of a working time under 15 minutes took t1 at its first sample, so its dynamic stability divides the
// passes really run and is not the standard one: the note the command line and the exports show beside it
// ("非标准动稳定度（工作时间不足15分钟）"), empty for a standard test.
bool hasNonStandardDs(const SpecimenRow &row);
QString dsNoteText(const SpecimenRow &row);
// An older version of an overwritten file, as the window marks it ("旧版本"), else "当前版本".
QString versionText(const SpecimenRow &row);
