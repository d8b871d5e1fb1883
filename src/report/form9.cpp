/*
 * Lets the operator edit the texts printed on the report, working on a header shared with the
 * caller. The constructor builds the boxes before calling load, which fills them from the file by
 * way of that header. Edits stay in the boxes until confirm has checked them all; only then do
 * they reach the shared header and the file. Cancelling just closes the window, leaving the header
 * as load set it.
 */
#include "report/form9.h"

#include "core/ui_helpers.h"
#include "report/report_header.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

Form9::Form9(ReportHeader &header, QString headerPath, QWidget *parent)
    : QWidget(parent, Qt::Window), m_header(header), m_headerPath(std::move(headerPath))
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("Form9"));
    // Closing deletes the dialog, so it must be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(ui::sansSerifFont(9.75));
    setFixedSize(ui::px(7785), ui::px(6450));

    static constexpr int kTops[8] = {720, 1220, 1720, 2220, 2720, 3220, 3720, 4220};
    static constexpr int kColonTops[8] = {720, 1200, 1680, 2280, 2760, 3240, 3720, 4200};
    auto box = [this](int n, int left, int top, int height) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("Text%1").arg(n));
        // The texts have no length limit; the line edit's own (32767) would cut a longer one silently.
        edit->setMaxLength(std::numeric_limits<int>::max());
        ui::placeTwips(edit, left, top, 1500, height);
        m_boxes[size_t(n - 1)] = edit;
    };
    auto label = [this](const QString &name, const QString &text, int left, int top, int width, int height) {
        auto *l = new QLabel(text, this);
        l->setObjectName(name);
        ui::placeTwips(l, left, top, width, height);
        return l;
    };
    // Each row pairs a left box with the one eight numbers on: i = 2 makes Text3 and Text11 with
    // the colon Label19 between them.
    for (int i = 0; i < 8; ++i) {
        box(i + 1, 2640, kTops[i], 360);
        QLabel *colon = label(QStringLiteral("Label%1").arg(17 + i), QStringLiteral(":"), 4500, kColonTops[i], 255, 375);
        colon->setFont(ui::sansSerifFont(13.5));
        box(i + 9, 5000, kTops[i], 360);
    }
    label(QStringLiteral("Label25"), QStringLiteral("试件尺寸:"), 2760, 4680, 975, 255);
    box(17, 5000, 4680, 375);
    label(QStringLiteral("Label1"), QStringLiteral("试轮接触压强:"), 2640, 5160, 1215, 375);
    box(18, 5000, 5160, 375);

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ui::placeTwips(ok, 3600, 5760, 850, 375);
    connect(ok, &QPushButton::clicked, this, &Form9::confirm);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    ui::placeTwips(cancel, 5520, 5760, 850, 375);
    connect(cancel, &QPushButton::clicked, this, &QWidget::close);

    load();
}

void Form9::load()
{
    QString why;
    // An empty reason means a missing or short file, which is passed over silently; the boxes then
    // show the fields that were read and the previous values of the rest.
    if (!loadReportHeader(m_header, m_headerPath, &why) && !why.isEmpty())
        ui::showMessage(this, headerUnreadableMessage(m_headerPath, why), QString(), QMessageBox::Warning);
    for (int i = 0; i < ReportHeader::kCount; ++i)
        m_boxes[size_t(i)]->setText(m_header.texts[size_t(i)]);
}

// Takes the 1-based box number: 3 is the name in row 3, 11 the content of that same row.
QString Form9::boxName(int n)
{
    if (n <= 8)
        return QStringLiteral("第 %1 行的名称").arg(n);
    if (n <= 16)
        return QStringLiteral("第 %1 行的内容").arg(n - 8);
    return n == 17 ? QStringLiteral("试件尺寸") : QStringLiteral("试轮接触压强");
}

void Form9::confirm()
{
    // The header file cannot hold every text; refuse before anything changes, so no field is half-stored.
    for (int i = 0; i < ReportHeader::kCount; ++i) {
        const QString fault = headerTextFault(m_boxes[size_t(i)]->text());
        if (!fault.isEmpty()) {
            m_boxes[size_t(i)]->setFocus();
            ui::showMessage(this, QStringLiteral("“%1”一栏%2，无法保存。请修改后再按“确定”。").arg(boxName(i + 1), fault),
                            QString(), QMessageBox::Warning);
            return;
        }
    }
    // No field has a length limit, but the whole file must stay readable at the next start.
    ReportHeader edited;
    for (int i = 0; i < ReportHeader::kCount; ++i)
        edited.texts[size_t(i)] = m_boxes[size_t(i)]->text();
    // Measured on the encoded bytes, quotes and line ends included, since the limit applies to the
    // file and not to characters.
    if (const qint64 size = formatReportHeader(edited).size(); size > kMaxHeaderFileSize) {
        // The size is rounded up so that it never equals the limit shown: 1048577 bytes read as
        // 1025 KB against 1024.
        ui::showMessage(this, QStringLiteral("报表头的文字太长：保存后的文件有 %1 KB，超过 %2 KB 的上限，下次启动时无法读入。请缩短后再按“确定”。")
                                  .arg((size + 1023) / 1024).arg(kMaxHeaderFileSize / 1024),
                        QString(), QMessageBox::Warning);
        return;
    }
    // Assigned before saving, so the new texts apply even if the write fails.
    m_header = edited;
    QString error;
    if (!saveReportHeader(m_header, m_headerPath, &error)) {
        // The new texts stay in use for this run; the dialog stays open so the save can be tried again.
        ui::showMessage(this, QStringLiteral("报表头设置未能保存到文件。\n%1\n新的设置在本次运行中有效，下次启动将不再保留。").arg(error),
                        QString(), QMessageBox::Warning);
        return;
    }
    close();
}
