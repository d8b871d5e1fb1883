#include "config/form7.h"

#include "core/instrument.h"
#include "core/numbers.h"
#include "core/ui_helpers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

std::optional<float> acceptedZeroCorrection(const QString &text, float testTemperature)
{
    const auto z = num::parseFloat(text);
    if (!z || !cmd::setPointFits(testTemperature, *z))
        return std::nullopt;
    return z;
}

std::optional<float> acceptedSlopeCorrection(const QString &text) { return num::parseFloat(text); }

QString checkTemperatureCorrection(const QString &zero, const QString &slope, float testTemperature,
                                   TemperatureCorrection *out)
{
    const auto z = num::parseFloat(zero);
    if (!z)
        return QStringLiteral("温度零点校正值不是数字，请重新输入。");
    const auto s = acceptedSlopeCorrection(slope);
    if (!s)
        return QStringLiteral("温度斜率校正值不是数字，请重新输入。");
    if (!acceptedZeroCorrection(zero, testTemperature))
        return QStringLiteral("温度零点校正值过大，温度设定值超出控制器的范围，请重新输入。");
    *out = TemperatureCorrection{*z, *s};
    return {};
}

Form7::Form7(TestRecord &record, const SettingsStore &settings, std::function<void(const QByteArray &)> send, QWidget *parent)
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
    m_record.tempZeroCorr = c.tempZeroCorr;
    m_record.tempSlopeCorr = c.tempSlopeCorr;
    const bool wroteZero = m_settings.writeSetting(QStringLiteral("value3"), num::text(c.tempZeroCorr));
    const bool wroteSlope = m_settings.writeSetting(QStringLiteral("value4"), num::text(c.tempSlopeCorr));
    if (m_send)
        m_send(cmd::setPoint(m_record.testTemperature, m_record.tempZeroCorr));
    // The message outlives this dialog, which is discarded below.
    if (!wroteZero || !wroteSlope)
        ui::showMessage(parentWidget(), QStringLiteral("温度校正值无法保存到设置文件，下次启动程序时将恢复原来的值。"),
                        QString(), QMessageBox::Warning);
    close();
}
