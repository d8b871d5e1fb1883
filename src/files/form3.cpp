/*
 * Lets the operator edit 22 calibration values and moves them between the table file, the edit
 * boxes and the live record. The constructor leaves the value boxes empty, so loadFromFile has to
 * run before they show the saved table. On OK, confirm parses the boxes, validates the numbers,
 * writes the file and only then updates the record. A failure at any of these steps shows a
 * message and leaves the window open with the typed text, so the record keeps its old tables.
 */
#include "files/form3.h"

#include "core/numbers.h"
#include "core/ui_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

namespace {
constexpr int kBoxWidth = 1000;
constexpr int kBoxHeight = 375;
// Left edges in twips. Columns 0 and 2 show the nominal values, columns 1 and 3 take the values of
// channels 1 and 2.
constexpr int kColumnX[4] = {960, 2520, 4440, 6000};
const char *const kNominal[Form3::kRows] = {"30", "27", "24", "21", "18", "15", "12", "9", "6", "3", "0"};

// The last row, 10, starts at 600 + 500 * 10 = 5600 and ends at 5975, above the buttons at 6360.
int rowTop(int row) { return 600 + 500 * row; }

QLineEdit *box(QWidget *parent, int number, int column, int row)
{
    auto *b = new QLineEdit(parent);
    b->setObjectName(QStringLiteral("Text%1").arg(number));
    ui::placeTwips(b, kColumnX[column], rowTop(row), kBoxWidth, kBoxHeight);
    return b;
}

// The comparison is exact: values that differ only in the last bit count as different, and the
// table must then rise strictly.
bool allEqual(const ConversionTable &t)
{
    return std::all_of(t.begin(), t.end(), [&](float v) { return v == t[0]; });
}

// The check runs on the built tables, but the message speaks of the typed values, so an inverted
// table asks for falling numbers.
QString notRisingMessage(int channel, bool inverted, bool unusedAllowed)
{
    QString text = QStringLiteral("位移%1的数值必须从0到30逐行严格%2").arg(channel).arg(inverted ? QStringLiteral("减小") : QStringLiteral("增大"));
    if (unusedAllowed)
        text += QStringLiteral("（不使用的通道可以全部填相同的数值）");
    return text + QStringLiteral("，转换表未保存。");
}
} // namespace

QString validateTableValues(const TableValues &values)
{
    const ConversionTables t = buildConversionTables(values);
    const bool inverted = t.dispInverted != 0;
    // Channel 1 is judged first, so when both channels are wrong the operator hears of channel 1
    // alone.
    if (!risesStrictly(t.table1))
        return notRisingMessage(1, inverted, false);
    if (!risesStrictly(t.table2) && !allEqual(t.table2))
        return notRisingMessage(2, inverted, true);
    return {};
}

Form3::Form3(RutRecord &record, QString tablePath, QWidget *parent)
    : QWidget(parent, Qt::Window), m_record(record), m_tablePath(std::move(tablePath))
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("位移转换表"));
    setAttribute(Qt::WA_DeleteOnClose); // OK unloads the editor; the next opening starts afresh
    // The last column ends at 7000 twips; the window is widened just enough to show it whole.
    resize(ui::px(7125), ui::px(7200));
    move(ui::px(4365), ui::px(3135));

    auto *caption = new QLabel(QStringLiteral("位移"), this);
    caption->setObjectName(QStringLiteral("Label1"));
    ui::placeTwips(caption, 960, 240, 465, 255);

    for (int row = 0; row < kRows; ++row) {
        // The nominal columns are for the operator's orientation only; nothing reads them.
        box(this, 1 + row, 0, row)->setText(QLatin1String(kNominal[row]));
        // Channel 1 takes indexes 0 to 10 and channel 2 takes 11 to 21, the file's order. Row 3 of
        // channel 2 is box Text37 at index 14.
        m_values[size_t(row)] = box(this, 12 + row, 1, row);
        box(this, 23 + row, 2, row)->setText(QLatin1String(kNominal[row]));
        m_values[size_t(kRows + row)] = box(this, 34 + row, 3, row);
    }

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ui::placeTwips(ok, 720, 6360, 1215, 495);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    ui::placeTwips(cancel, 2760, 6360, 1215, 495);

    connect(ok, &QPushButton::clicked, this, &Form3::confirm);
    // Hiding is not closing, so WA_DeleteOnClose does not act and the window keeps its text.
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide);
}

QLineEdit *Form3::valueBox(int index) const { return m_values[size_t(index)]; }

void Form3::loadFromFile()
{
    const TableRead read = readTableFile(m_tablePath);
    if (read.status == TableReadStatus::Missing) {
        // A fresh installation: start the operator from a file of zeros. If even that cannot be written (no
        // folder), the boxes stay as they are, like any other read failure.
        if (writeTableFile(m_tablePath, TableValues{}))
            for (QLineEdit *b : m_values)
                b->setText(QStringLiteral("0"));
        return;
    }
    if (read.status == TableReadStatus::Unreadable)
        ui::showMessage(this, tableUnreadableMessage(m_tablePath, read.reason), QString(), QMessageBox::Warning);
    // Also runs after the unreadable message: with valuesRead at 5, boxes 0 to 4 are filled and
    // the others keep their text.
    for (int i = 0; i < read.valuesRead; ++i)
        valueBox(i)->setText(num::text(read.values[size_t(i)]));
}

void Form3::confirm()
{
    TableValues values{};
    for (int i = 0; i < 22; ++i) {
        const auto v = num::parseFloat(valueBox(i)->text());
        if (!v) {
            // The index gives channel and row, both counted from 1: 14 / 11 + 1 is channel 2 and
            // 14 % 11 + 1 is row 4.
            ui::showMessage(this, QStringLiteral("位移%1 第%2行的数值不是数字，转换表未保存。").arg(i / kRows + 1).arg(i % kRows + 1),
                            QString(), QMessageBox::Warning);
            valueBox(i)->setFocus();
            return;
        }
        values[size_t(i)] = *v;
    }
    // Checked before writing, so a rejected table reaches neither the file nor the record.
    const QString problem = validateTableValues(values);
    if (!problem.isEmpty()) {
        ui::showMessage(this, problem, QString(), QMessageBox::Warning);
        return;
    }
    QString error;
    if (!writeTableFile(m_tablePath, values, &error)) {
        ui::showMessage(this, QStringLiteral("转换表文件无法保存（%1），仍使用原来的转换表。").arg(error), QString(),
                        QMessageBox::Warning);
        return;
    }
    // Comes after the successful write, so a full disk cannot leave the record using a table that
    // the file does not hold.
    applyConversionTables(m_record, buildConversionTables(values));
    close();
}
