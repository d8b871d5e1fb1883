/*
 * Takes a zero and a slope correction typed by the operator into the shared record, the settings
 * file and the set-point command. The checks are free functions that need no window; confirm()
 * runs them through checkTemperatureCorrection and changes nothing until they pass. The strictest
 * rule comes from storage: a value must survive being cut to the first kCorrectionRoom characters
 * of its text. The dialog holds the record by reference, so the record must outlive it.
 */
#include "config/form7.h"

#include "core/instrument.h"
#include "core/numbers.h"
#include "core/ui_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The slope correction moves a reading T to T + (60 - T) / 60 * s: from s = 60 on the corrected temperature
// no longer rises with the measured one, and below -60 it moves twice as fast; neither is a temperature.
constexpr float kSlopeLimit = 60.0f;

// Both ends are excluded, and a NaN fails the comparisons too. With s = 30 a reading of 80 becomes
// 80 - 20 / 60 * 30 = 70; with s = 60 every reading would become 60.
bool slopeIsSound(float s) { return s > -kSlopeLimit && s < kSlopeLimit; }

QString longestFormNote()
{
    return QStringLiteral("校正值保存在设置文件中最多只能保留 %1 个字符（如 -12、-1、0.5、1.5、25），请重新输入。")
        .arg(kCorrectionRoom);
}

// What the next start makes of a value's stored text: it reads only its first characters.
std::optional<float> readBackValue(float value) { return num::parseFloat(num::text(value).left(kCorrectionRoom)); }

QString readBack(float value)
{
    const auto back = readBackValue(value);
    return back ? num::text(*back) : QStringLiteral("无效值");
}

} // namespace

// A shortened text that does not parse gives an empty optional, which equals no float, so the
// value counts as not kept. For -12.5 the three characters "-12" read back as -12, and it is
// refused.
bool keepsItsStoredText(float value) { return readBackValue(value) == value; }

std::optional<float> acceptedZeroCorrection(const QString &text, float testTemperature)
{
    const auto z = num::parseFloat(text);
    // The test for a number comes first because the other two dereference the optional.
    if (!z || !keepsItsStoredText(*z) || !cmd::setPointFits(testTemperature, *z))
        return std::nullopt;
    return z;
}

std::optional<float> acceptedSlopeCorrection(const QString &text)
{
    const auto s = num::parseFloat(text);
    if (!s || !keepsItsStoredText(*s) || !slopeIsSound(*s))
        return std::nullopt;
    return s;
}

// Both texts are parsed before any range is tested, and the storage check comes last, so its
// message appears only for values that are otherwise usable. On a refusal *out stays untouched.
QString checkTemperatureCorrection(const QString &zero, const QString &slope, float testTemperature,
                                   TemperatureCorrection *out)
{
    const auto z = num::parseFloat(zero);
    if (!z)
        return QStringLiteral("温度零点校正值不是数字，请重新输入。");
    const auto s = num::parseFloat(slope);
    if (!s)
        return QStringLiteral("温度斜率校正值不是数字，请重新输入。");
    if (!cmd::setPointFits(testTemperature, *z))
        return QStringLiteral("温度零点校正值过大，温度设定值超出控制器的范围，请重新输入。");
    if (!slopeIsSound(*s))
        return QStringLiteral("温度斜率校正值应大于 -60 且小于 60（否则校正后的温度不再随实测温度正常变化），请重新输入。");
    if (!keepsItsStoredText(*z))
        return QStringLiteral("温度零点校正值 %1 保存后，下次启动时会变成 %2。").arg(num::text(*z), readBack(*z)) + longestFormNote();
    if (!keepsItsStoredText(*s))
        return QStringLiteral("温度斜率校正值 %1 保存后，下次启动时会变成 %2。").arg(num::text(*s), readBack(*s)) + longestFormNote();
    *out = TemperatureCorrection{*z, *s};
    return {};
}

Form7::Form7(RutRecord &record, const SettingsStore &settings, std::function<void(const QByteArray &)> send, QWidget *parent)
    : QWidget(parent, Qt::Window), m_record(record), m_settings(settings), m_send(std::move(send))
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(QStringLiteral("温度校正"));
    setAttribute(Qt::WA_DeleteOnClose); // confirming discards the dialog; the next opening starts from the stored values
    resize(ui::px(3960), ui::px(3525));

    auto *zeroLabel = new QLabel(QStringLiteral("温度零点校正"), this);
    zeroLabel->setObjectName(QStringLiteral("Label1"));
    ui::placeTwips(zeroLabel, 720, 240, 2535, 300);
    m_zero = new QLineEdit(num::text(record.tempZeroCorr), this);
    m_zero->setObjectName(QStringLiteral("Text1"));
    ui::placeTwips(m_zero, 720, 600, 2535, 375);

    auto *slopeLabel = new QLabel(QStringLiteral("温度斜率校正"), this);
    slopeLabel->setObjectName(QStringLiteral("Label2"));
    ui::placeTwips(slopeLabel, 720, 1200, 2535, 300);
    m_slope = new QLineEdit(num::text(record.tempSlopeCorr), this);
    m_slope->setObjectName(QStringLiteral("Text2"));
    ui::placeTwips(m_slope, 720, 1560, 2535, 375);

    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ui::placeTwips(ok, 480, 2400, 1215, 495);
    auto *cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("Command2"));
    ui::placeTwips(cancel, 2160, 2400, 1215, 495);

    connect(ok, &QPushButton::clicked, this, &Form7::confirm);
    connect(cancel, &QPushButton::clicked, this, &QWidget::hide); // keeps the typed text for the next opening
}

void Form7::confirm()
{
    TemperatureCorrection c;
    const QString problem = checkTemperatureCorrection(m_zero->text(), m_slope->text(), m_record.testTemperature, &c);
    if (!problem.isEmpty()) {
        ui::showMessage(this, problem, QString(), QMessageBox::Warning);
        return;
    }
    // The record changes before the file is written, so after a failed save the new corrections
    // still hold for this run.
    m_record.tempZeroCorr = c.tempZeroCorr;
    m_record.tempSlopeCorr = c.tempSlopeCorr;
    // Each result is kept in its own variable so that a failed first write does not skip the
    // second.
    const bool wroteZero = m_settings.writeSetting(QStringLiteral("value3"), num::text(c.tempZeroCorr));
    const bool wroteSlope = m_settings.writeSetting(QStringLiteral("value4"), num::text(c.tempSlopeCorr));
    // Calling an empty std::function throws, hence the test. The set-point goes out again because
    // its command is built with the zero correction.
    if (m_send)
        m_send(cmd::setPoint(m_record.testTemperature, m_record.tempZeroCorr));
    // The message outlives this dialog, which is discarded below.
    if (!wroteZero || !wroteSlope)
        ui::showMessage(parentWidget(), QStringLiteral("温度校正值无法保存到设置文件，下次启动程序时将恢复原来的值。"),
                        QString(), QMessageBox::Warning);
    close();
}
