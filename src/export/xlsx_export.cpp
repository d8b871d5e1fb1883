/*
 * Writes archive rows, an evaluation or one test's samples to a workbook with a single sheet. Each
 * exporter makes a Book, fills the sheet from the top down if ok(), ends it with finishSheet, and
 * calls save in either case, since save reports what went wrong. Book remembers the first library
 * error and the widest text of each column while cells are written, so exporters need not check
 * each call. The functions that start from a test file load it first and pass the result to the
 * exporter of samples. Without the library, exports only set the unavailable message and return
 * false.
 */
#include "export/xlsx_export.h"

#include "lab/export_columns.h"
#include "core/atomic_file.h"
#include "core/file_errors.h"
#include "core/numbers.h"
#include "report/report_layout.h"

#include <QDir>
#include <functional>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <optional>

#ifdef RUTLAB_HAVE_XLSX
#include <xlsxwriter.h>
#endif

namespace xlsx {

// Settled when the program is built, so the answer can't change while it runs.
bool isAvailable()
{
#ifdef RUTLAB_HAVE_XLSX
    return true;
#else
    return false;
#endif
}

QString unavailableMessage() { return QStringLiteral("此版本的程序不能导出Excel文件，请改用导出CSV。"); }

// Julian day numbers give the distance in whole days: 1900-03-01 yields 2 + 31 + 28 = 61. An
// invalid date or one out of range yields no serial, and Book::cell then writes the date's text
// instead.
std::optional<double> serialOf(const QDate &date)
{
    // A spreadsheet counts 1900 as a leap year, so its serials hold from 1900-03-01 on.
    if (!date.isValid() || date < QDate(1900, 3, 1) || date > QDate(9999, 12, 31))
        return std::nullopt;
    return double(date.toJulianDay() - QDate(1899, 12, 30).toJulianDay());
}

} // namespace xlsx

namespace {

// The pointer may be null, for a caller that only wants the true or false result.
void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

#ifdef RUTLAB_HAVE_XLSX

QString writeFailure(const QString &path, const QString &why)
{
    return QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), why);
}

constexpr int kMaxTextChars = 32767;   // the most a cell holds
constexpr int kMaxWidth = 60;          // characters; a long path is cut on screen, not in the cell
constexpr int kMaxRows = 1048576;      // rows in a sheet

// Columns of CJK text are about twice as wide as Latin ones.
int displayWidth(const QString &text)
{
    int w = 0;
    // Code units from U+2E80 on count 2 and the rest 1, so “d1 通道1” is 3 + 4 + 1 = 8 wide. The low
    // half of a surrogate pair isn't taken for another wide character.
    for (const QChar c : text)
        w += c.unicode() >= 0x2E80 && !c.isLowSurrogate() ? 2 : 1;
    return w;
}

// A path as libxlsxwriter opens it: built with MSVC it takes UTF-8 (and opens wide), elsewhere it hands the
// bytes to fopen, which takes the system's own encoding (UTF-8 on Linux, the ANSI code page on Windows).
QByteArray libraryPath(const QString &path)
{
#if defined(Q_OS_WIN) && defined(_MSC_VER)
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(QDir::toNativeSeparators(path));
#endif
}

// One workbook, made in a temporary folder of its own (libxlsxwriter's working files included) and, once
// complete, written to its place through writeFileAtomically.
class Book {
public:
    // Leaves m_book null when the folder or the workbook can't be made. Callers see that through
    // ok(), and save turns it into a message.
    Book()
    {
        if (!m_dir.isValid())
            return;
        m_made = m_dir.filePath(QStringLiteral("export.xlsx"));
        m_file = libraryPath(m_made);
        m_tmp = libraryPath(m_dir.path());
        lxw_workbook_options options = {};
        // In this mode the library lets go of a row once a later one is begun, so cells must be
        // written row by row downwards. A cell can't be added to an earlier row afterwards.
        options.constant_memory = 1; // rows go to disk as written: 100 000 archive rows stay small in memory
        options.tmpdir = m_tmp.data();
        m_book = workbook_new_opt(m_file.constData(), &options);
        if (!m_book)
            return;
        m_bold = workbook_add_format(m_book);
        format_set_bold(m_bold);
        m_header = workbook_add_format(m_book);
        format_set_bold(m_header);
        format_set_bottom(m_header, LXW_BORDER_THIN);
        m_date = workbook_add_format(m_book);
        format_set_num_format(m_date, "yyyy-mm-dd");
        m_text = workbook_add_format(m_book);
        format_set_num_format(m_text, "@"); // typed into later, a number-like text stays text
    }
    ~Book()
    {
        // Closing also releases the workbook, so a Book dropped without save still has to do it.
        // After save it is already released and must not be closed again.
        if (m_book && !m_closed)
            workbook_close(m_book);
    }
    // Two copies would each close the same workbook.
    Book(const Book &) = delete;
    Book &operator=(const Book &) = delete;

    bool ok() const { return m_book != nullptr; }

    // Starts the column widths afresh and makes the new sheet the one that later calls write to.
    // Needs ok() to be true.
    lxw_worksheet *addSheet(const QString &name)
    {
        m_columns.clear();
        return m_sheet = workbook_add_worksheet(m_book, name.toUtf8().constData());
    }

    void text(int row, int col, const QString &text, lxw_format *format = nullptr)
    {
        // The file writes a character XML cannot hold as _xHHHH_, so a text that reads like one has its
        // underscore escaped the same way, or a spreadsheet would show another character.
        static const QRegularExpression escapeLike(QStringLiteral("_(x[0-9A-Fa-f]{4}_)"));
        QString t = text;
        // For example “_x0041_” becomes “_x005F_x0041_”.
        t.replace(escapeLike, QStringLiteral("_x005F_\\1"));
        // Each escape adds six characters, so the cut comes after it. The library refuses a longer
        // string, and that error would be kept and fail the whole export.
        t.truncate(kMaxTextChars);
        grow(col, displayWidth(t));
        // An empty text leaves its cell unwritten.
        if (!t.isEmpty())
            keep(worksheet_write_string(m_sheet, lxw_row_t(row), lxw_col_t(col), t.toUtf8().constData(),
                                        format ? format : m_text));
    }
    void title(int row, int col, const QString &title) { text(row, col, title, m_header); }
    void label(int row, int col, const QString &label) { text(row, col, label, m_bold); }

    // A number that isn't finite and a date without a serial both fall through to the last line,
    // so the cell still shows the text that came with the value.
    void cell(int row, int col, const ExportCell &c)
    {
        if (c.kind == ExportCell::Kind::Number && std::isfinite(c.number)) {
            // The width is taken from the cell's text although the number is what gets written, so
            // number cells need their text set too.
            grow(col, int(c.text.size()));
            keep(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(col), c.number, nullptr));
            return;
        }
        if (c.kind == ExportCell::Kind::Date) {
            if (const std::optional<double> serial = xlsx::serialOf(c.date)) {
                // A date shown as yyyy-mm-dd takes ten characters.
                grow(col, 10);
                keep(worksheet_write_number(m_sheet, lxw_row_t(row), lxw_col_t(col), *serial, m_date));
                return;
            }
        }
        text(row, col, c.text);
    }

    // Freezes the rows above row (the header stays on screen while scrolling) and sets the column widths.
    void finishSheet(int frozenRows)
    {
        if (frozenRows > 0)
            worksheet_freeze_panes(m_sheet, lxw_row_t(frozenRows), 0);
        // Runs after the last cell, when the widest text of each column is known. A width of 80
        // gives min(80, 60) + 2 = 62, and the least width of 4 gives 6.
        for (int c = 0; c < int(m_columns.size()); ++c)
            keep(worksheet_set_column(m_sheet, lxw_col_t(c), lxw_col_t(c), std::min(m_columns[size_t(c)], kMaxWidth) + 2.0, nullptr));
    }

    // Completes the workbook and puts it at path; false with a Chinese message when anything failed.
    bool save(const QString &path, QString *error)
    {
        if (!m_book) {
            setError(error, writeFailure(path, QStringLiteral("无法建立临时文件")));
            return false;
        }
        // Closing assembles the file and releases the workbook even when it returns an error, so
        // m_closed is set whatever the outcome and save may be called only once.
        const lxw_error closed = workbook_close(m_book);
        m_closed = true;
        // An error from a cell or column goes before one from closing: it came first, and closing
        // may succeed although a cell was refused.
        const lxw_error first = m_error != LXW_NO_ERROR ? m_error : closed;
        if (first != LXW_NO_ERROR) {
            setError(error, files::withDetails(writeFailure(path, QStringLiteral("无法生成Excel文件")),
                                               QString::fromUtf8(lxw_strerror(first))));
            return false;
        }
        QFile made;
        files::FileFailure failure;
        if (!files::openRegularFile(made, m_made, QIODevice::ReadOnly, &failure)) {
            setError(error, writeFailure(path, files::chineseReason(failure)));
            return false;
        }
        // The finished workbook is read back whole. Nothing has been written at path until now, so
        // a failure up to here leaves a file already there as it was.
        const QByteArray bytes = made.readAll();
        QString why;
        if (!writeFileAtomically(path, bytes, &why)) {
            setError(error, writeFailure(path, why));
            return false;
        }
        return true;
    }

private:
    void grow(int col, int width)
    {
        // Columns are added when first used, at width 4, and a width only rises until the next
        // addSheet.
        if (col >= int(m_columns.size()))
            m_columns.resize(size_t(col) + 1, 4);
        m_columns[size_t(col)] = std::max(m_columns[size_t(col)], width);
    }
    void keep(lxw_error e)
    {
        // Later errors are dropped, so that save names the first.
        if (m_error == LXW_NO_ERROR)
            m_error = e;
    }

    // Removes the folder with all its contents when the Book goes, after the destructor's body has
    // closed the workbook that writes there.
    QTemporaryDir m_dir;
    QString m_made;
    // Members rather than locals, so that the bytes whose pointers are given to the library
    // outlast the constructor.
    QByteArray m_file, m_tmp;
    lxw_workbook *m_book = nullptr;
    lxw_worksheet *m_sheet = nullptr;
    lxw_format *m_bold = nullptr, *m_header = nullptr, *m_date = nullptr, *m_text = nullptr;
    std::vector<int> m_columns;
    lxw_error m_error = LXW_NO_ERROR;
    bool m_closed = false;
};

// Label and value pairs, three to a row, above a table.
struct Item {
    QString label;
    ExportCell value;
};

// Returns the first row below the block. Five items from row 0 fill rows 0 and 1: the fifth (i =
// 4) has its label in row 1, column 2 and its value in column 3, and (5 + 2) / 3 = 2 is returned.
// With no items, row comes back unchanged.
int writeItems(Book &book, int row, const std::vector<Item> &items)
{
    constexpr int kPerRow = 3;
    for (size_t i = 0; i < items.size(); ++i) {
        const int r = row + int(i) / kPerRow;
        const int c = 2 * (int(i) % kPerRow);
        book.label(r, c, items[i].label);
        book.cell(r, c + 1, items[i].value);
    }
    return row + (int(items.size()) + kPerRow - 1) / kPerRow;
}

#endif

// The result is always false, so an export can return it directly.
bool refuseUnavailable(QString *error)
{
    setError(error, xlsx::unavailableMessage());
    return false;
}

} // namespace

namespace {

// Shared by both archive exports, which differ only in where a row comes from. rowAt is called
// once per row, in sheet order, and not after the return.
bool archiveXlsx(size_t count, const std::function<SpecimenRow(size_t)> &rowAt, const QString &path, QString *error)
{
#ifdef RUTLAB_HAVE_XLSX
    // The title row takes one of the sheet's rows, so 1048575 records fit and 1048576 are refused,
    // before a temporary folder is made.
    if (count >= size_t(kMaxRows)) {
        setError(error, writeFailure(path, QStringLiteral("行数超过Excel工作表的上限（%1 行）").arg(kMaxRows)));
        return false;
    }
    Book book;
    if (book.ok()) {
        book.addSheet(QStringLiteral("试验记录"));
        const std::vector<ExportColumn> &columns = archiveExportColumns();
        for (int c = 0; c < int(columns.size()); ++c)
            book.title(0, c, columns[size_t(c)].title);
        for (size_t r = 0; r < count; ++r) {
            const SpecimenRow row = rowAt(r); // one at a time: the workbook keeps its rows on disk
            for (int c = 0; c < int(columns.size()); ++c)
                book.cell(int(r) + 1, c, columns[size_t(c)].cell(row));
        }
        book.finishSheet(1);
    }
    return book.save(path, error);
#else
    Q_UNUSED(count);
    Q_UNUSED(rowAt);
    Q_UNUSED(path);
    return refuseUnavailable(error);
#endif
}

} // namespace

bool exportArchiveXlsx(const std::vector<SpecimenRow> &rows, const QString &path, QString *error)
{
    return archiveXlsx(rows.size(), [&rows](size_t i) { return rows[i]; }, path, error);
}

bool exportArchiveXlsx(const SpecimenTable &table, const std::vector<size_t> &listed, const QString &path, QString *error)
{
    // listed holds row numbers of table. Their order becomes the order in the sheet, and a number
    // given twice is written twice.
    return archiveXlsx(listed.size(), [&](size_t i) { return table.row(listed[i]); }, path, error);
}

// Fills three blocks from the top down: the conditions, the specimens' table, and lines of label
// and value. row is the cursor through all of them and must only grow, as the book writes its rows
// in order.
bool exportEvaluationXlsx(const std::vector<SpecimenRow> &specimens, const evaluation::Evaluation &result,
                          const evaluation::RequirementVerdict &requirement, const QString &note, const QDate &made,
                          const QString &path, QString *error, const QString &number, const ReviewMarks &review)
{
#ifdef RUTLAB_HAVE_XLSX
    Book book;
    if (book.ok()) {
        book.addSheet(QStringLiteral("平行试件评定"));
        using C = ExportCell;
        std::vector<Item> items = {{QStringLiteral("评定日期"), C::ofDate(made.toString(Qt::ISODate))}};
        if (!specimens.empty()) { // the conditions are alike, else there is no evaluation
            const SpecimenRow &first = specimens.front();
            items.push_back({QStringLiteral("试验温度(℃)"), C::ofNumber(first.temperature)});
            items.push_back({QStringLiteral("试验时间(min)"), C::ofNumber(first.workingMinutes)});
            items.push_back({QStringLiteral("C2"), C::ofNumber(first.c2)});
            // The first specimen whose immersion is known speaks for all. When none is known, the
            // item is left out.
            const auto known = std::find_if(specimens.begin(), specimens.end(), [](const SpecimenRow &r) { return r.immersed.has_value(); });
            if (known != specimens.end())
                items.push_back({QStringLiteral("浸水条件"), C::ofText(*known->immersed ? QStringLiteral("浸水") : QStringLiteral("非浸水"))});
        }
        // The added 1 leaves a blank row under the conditions. Five items make writeItems return
        // 2, so the titles stand in row 3 and frozen becomes 4, keeping rows 0 to 3 in view.
        int row = writeItems(book, 0, items) + 1;
        const QStringList titles = {QStringLiteral("项目"), QStringLiteral("试验编号"), QStringLiteral("试件编号"),
                                    QStringLiteral("通道"), QStringLiteral("试验日期"), QStringLiteral("动稳定度(次/mm)"),
                                    QStringLiteral("终点车辙深度(mm)")};
        for (int c = 0; c < titles.size(); ++c)
            book.title(row, c, titles[c]);
        const int frozen = row + 1;
        for (const SpecimenRow &s : specimens) {
            // A value equal to kLimit is still a number. A missing one is caught before it is
            // read, and goes to dsText like a value above the limit.
            ++row;
            // Above 6000 and without rut growth as the window shows them; every other value a number.
            const bool shownAsNumber = s.reportedDs && *s.reportedDs <= evaluation::kLimit;
            const std::vector<C> cells = {C::ofText(s.project), C::ofText(s.testNumber), C::ofText(s.specimenNumber),
                                          C::ofInteger(s.channel), C::ofDate(s.testDate),
                                          shownAsNumber ? C::ofNumber(*s.reportedDs) : C::ofText(evaluation::dsText(s.reportedDs)),
                                          C::ofNumber(s.finalDepth)};
            for (int c = 0; c < int(cells.size()); ++c)
                book.cell(row, c, cells[size_t(c)]);
        }
        // row still stands on the table's last row, so adding 2 leaves one blank row.
        row += 2;
        // The figures to one decimal as shown, so the sheet and the printed summary agree.
        auto figure = [](const std::optional<double> &v, const QString &shown) {
            // A dash or a bound beginning with “>” is not a figure to calculate with, so it stays
            // text.
            if (!v || shown == QStringLiteral("—") || shown.startsWith(QLatin1Char('>')))
                return C::ofText(shown);
            C c = C::ofText(shown);
            c.kind = C::Kind::Number;
            // The stored number is rounded as well, not just its display: 5123.46 gives
            // round(51234.6) / 10 = 5123.5. The text stays in the cell for the column width.
            c.number = std::round(*v * 10) / 10;
            return c;
        };
        const QString mean = evaluation::meanText(result);
        // The percent sign is already in the label, so one at the end is cut below: “12.3%”
        // becomes “12.3”. A text without it passes whole.
        const QString cv = evaluation::cvText(result);
        std::vector<std::pair<QString, C>> lines = {
            {QStringLiteral("平均值(次/mm)"), figure(result.mean, mean)},
            {QStringLiteral("标准差(次/mm)"), figure(result.sd, evaluation::sdText(result))},
            {QStringLiteral("变异系数(%)"), figure(result.cvPercent, cv.endsWith(QLatin1Char('%')) ? cv.chopped(1) : cv)},
        };
        // The empty label leaves column 0 blank, and the sentence stands in the value column.
        if (result.censored)
            lines.push_back({QString(), C::ofText(QStringLiteral("平均值、标准差和变异系数中，%1").arg(evaluation::censoredNote(result)))});
        lines.push_back({QStringLiteral("评定结果"), C::ofText(evaluation::verdictText(result))});
        // The requirement and the verdict against it, as the printed summary has them.
        if (requirement.required)
            lines.push_back({QStringLiteral("动稳定度要求(次/mm)"), C::ofNumber(*requirement.required)});
        if (const QString verdict = evaluation::requirementVerdictText(requirement); !verdict.isEmpty())
            lines.push_back({QStringLiteral("要求判定"), C::ofText(verdict)});
        if (!note.isEmpty())
            lines.push_back({QString(), C::ofText(note)});
        // Where it stands: a sheet that leaves the lab says whether it was approved, as the report does.
        if (number.isEmpty()) {
            lines.push_back({QStringLiteral("评定状态"), C::ofText(QStringLiteral("未保存（未批准）"))});
        } else {
            lines.push_back({QStringLiteral("评定编号"), C::ofText(number)});
            for (const QString &line : review.lines) {
                // Only the first colon splits, so a time further on stays whole: “a:b 10:30” gives
                // the label “a” and the value “b 10:30”. Without a colon the index is -1, and
                // label and value are both the whole line.
                const qsizetype colon = line.indexOf(QLatin1Char(':'));
                lines.push_back({line.left(colon), C::ofText(line.mid(colon + 1))});
            }
        }
        for (const auto &[label, value] : lines) {
            book.label(row, 0, label);
            book.cell(row, 1, value);
            ++row;
        }
        book.finishSheet(frozen);
    }
    return book.save(path, error);
#else
    Q_UNUSED(specimens);
    Q_UNUSED(result);
    Q_UNUSED(requirement);
    Q_UNUSED(note);
    Q_UNUSED(made);
    Q_UNUSED(number);
    Q_UNUSED(review);
    Q_UNUSED(path);
    return refuseUnavailable(error);
#endif
}

// In test.strings, entries 0 to 7 are captions, 8 to 15 the values belonging to them, 16 the
// specimen size and 17 the test date.
bool exportSamplesXlsx(const LoadedTest &test, const QString &path, QString *error)
{
#ifdef RUTLAB_HAVE_XLSX
    Book book;
    if (book.ok()) {
        book.addSheet(QStringLiteral("试验数据"));
        using C = ExportCell;
        // A value of the file as it holds it: its shortest text, read back.
        auto value = [](float v) {
            C c = C::ofText(num::text(v));
            c.kind = C::Kind::Number;
            // Widening the float directly would bring out its binary remainder, 0.1f becoming
            // 0.100000001490116. Through the text it becomes 0.1.
            c.number = c.text.toDouble();
            return c;
        };
        // A stability of 0 marks a result that could not be computed, so it is written as that
        // text and not as a number.
        auto ds = [&value](float v) { return v == 0 ? C::ofText(report::kNotComputable) : value(v); };
        // Decides on the second channel for the results, the titles and the sample rows alike.
        // They must agree, or values would stand under the wrong titles.
        const bool two = test.fileHasDisp2 != 0;
        std::vector<Item> items;
        for (int n = 0; n < 8; ++n) {
            const QString &caption = test.strings[size_t(n)];
            const QString &entry = test.strings[size_t(n + 8)];
            // A pair is left out only when both halves are blank, so a caption without a value
            // still shows.
            if (!caption.trimmed().isEmpty() || !entry.trimmed().isEmpty())
                items.push_back({caption, C::ofText(entry)});
        }
        items.push_back({QStringLiteral("试件尺寸"), C::ofText(test.strings[16])});
        items.push_back({QStringLiteral("试验日期"), C::ofDate(isoTestDate(test.strings[17]))});
        items.push_back({QStringLiteral("试验温度(℃)"), value(test.fileTestTemperature)});
        items.push_back({QStringLiteral("试验时间(min)"), value(test.fileTestMinutes)});
        items.push_back({QStringLiteral("d1 通道1(mm)"), value(test.disp1AtT1)});
        items.push_back({QStringLiteral("d2 通道1(mm)"), value(test.disp1AtT2)});
        items.push_back({QStringLiteral("动稳定度1(次/mm)"), ds(test.dynStability1)});
        if (two) {
            items.push_back({QStringLiteral("d1 通道2(mm)"), value(test.disp2AtT1)});
            items.push_back({QStringLiteral("d2 通道2(mm)"), value(test.disp2AtT2)});
            items.push_back({QStringLiteral("动稳定度2(次/mm)"), ds(test.dynStability2)});
        }
        int row = writeItems(book, 0, items) + 1;
        QStringList titles = {QStringLiteral("序号"), QStringLiteral("时间(s)"), QStringLiteral("位移量1(mm)")};
        if (two)
            titles << QStringLiteral("位移量2(mm)");
        titles << QStringLiteral("温度1(℃)") << QStringLiteral("温度2(℃)");
        for (int c = 0; c < titles.size(); ++c)
            book.title(row, c, titles[c]);
        const int frozen = row + 1;
        for (const SampleRow &s : test.rows) {
            ++row;
            // The order must follow titles, not SampleRow, which holds the index at 4, the time at
            // 5, the displacements at 0 and 1 and the temperatures at 2 and 3.
            std::vector<float> values = {s[4], s[5], s[0]};
            if (two)
                values.push_back(s[1]);
            values.push_back(s[2]);
            values.push_back(s[3]);
            for (int c = 0; c < int(values.size()); ++c)
                book.cell(row, c, value(values[size_t(c)]));
        }
        book.finishSheet(frozen);
    }
    return book.save(path, error);
#else
    Q_UNUSED(test);
    Q_UNUSED(path);
    return refuseUnavailable(error);
#endif
}

bool exportTestFileXlsx(const QString &testFile, const QString &path, QString *error)
{
    // Asked first, so that a build without the library doesn't read the file in vain.
    if (!xlsx::isAvailable())
        return refuseUnavailable(error);
    const std::optional<LoadedTest> test = readDataFile(testFile, error);
    // The test is only dereferenced when it was read. Otherwise the result is false and nothing is
    // written at path.
    return test && exportSamplesXlsx(*test, path, error);
}

bool exportEntrySamplesXlsx(const SpecimenRow &entry, const QString &path, QString *error)
{
    if (!xlsx::isAvailable())
        return refuseUnavailable(error);
    // The bytes the entry was recorded from, to the last sample: the header and results alone would let a
    // changed sample pass as the recorded one.
    const RecordedTest recorded = readRecordedTest(entry.path, entry.sha256);
    const QString file = QDir::toNativeSeparators(entry.path);
    // Tested before recorded.test, so a rewritten file gets its own message whether or not a test
    // could be read from it.
    if (recorded.changed) {
        setError(error, QStringLiteral("试验文件“%1”已被改写，不再是这条试验记录的数据，不能导出。").arg(file));
        return false;
    }
    if (!recorded.test) {
        setError(error, QStringLiteral("试验文件“%1”的试验数据不能导出：%2。").arg(file, recorded.why));
        return false;
    }
    return exportSamplesXlsx(*recorded.test, path, error);
}
