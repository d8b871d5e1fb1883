/*
 * Lets the operator set the working temperature, time and immersion of a test, either as the fixed
 * industry standard or freely. Immersion goes to the controller as soon as its button is switched
 * on, while temperature and time wait for confirm, which checks them, fills the shared record and
 * sends the set point. The record is held by reference and must outlive the window. Cancelling
 * takes the two texts back from the record.
 */
#include "config/form4.h"

#include "core/instrument.h"
#include "core/numbers.h"
#include "core/ui_helpers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

namespace {
const QString kIndustry = QStringLiteral("行标");
const QString kNonStandard = QStringLiteral("非行标");
constexpr double kMaxTemperature = 85;

// Nearest whole number, ties to even, as the controller-facing conversions round.
double nearest(double v) { return std::nearbyint(v); }

QLabel *label(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *l = new QLabel(caption, parent);
    l->setObjectName(QLatin1String(name));
    ui::placeTwips(l, left, top, 1080, 300);
    return l;
}
} // namespace

// Returns an empty text when the input is usable, otherwise the message to show. The result is
// built in a local and copied to out only at the end, so a refused input leaves out unchanged.
QString checkWorkingStandard(const QString &temperature, const QString &time, float tempZeroCorr, WorkingStandard *out)
{
    const auto t = num::parse(temperature);
    if (!t)
        return QStringLiteral("工作温度不是数字，请重新输入。");
    // The range is tested on the rounded value. Outside 0 to 255 the input is refused; from 86 to
    // 255 it is accepted and lowered to 85 further down. So 120 becomes 85, and 300 is an error.
    const double tWhole = nearest(*t);
    if (tWhole < 0 || tWhole > 255)
        return QStringLiteral("工作温度超出范围，请输入0～85之间的数值。");
    const auto m = num::parse(time);
    if (!m)
        return QStringLiteral("工作时间不是数字，请重新输入。");
    const double mWhole = nearest(*m);
    // Any time that fits the whole-minute field is taken here, a negative one too: the start of a test
    // refuses a time below one minute.
    if (mWhole < -32768 || mWhole > 32767)
        return QStringLiteral("工作时间超出范围，请输入-32768～32767之间的数值。");

    WorkingStandard ws;
    // Text and number are lowered together, so the field and the label later show the temperature
    // that is really used. A value not lowered keeps the operator's own text and its fraction.
    ws.temperatureText = tWhole > kMaxTemperature ? QStringLiteral("85") : temperature;
    ws.testTemperature = tWhole > kMaxTemperature ? float(kMaxTemperature) : float(*t);
    ws.testMinutes = float(*m);
    // The conversion comes after the range check above, so the rounded time is known to fit 16
    // bits. testMinutes beside it keeps the fraction.
    ws.testMinutesWhole = num::toInt16(*m);
    // The zero correction is part of what is sent, so a temperature within its own range can still
    // give a set point that does not fit.
    if (!cmd::setPointFits(ws.testTemperature, tempZeroCorr))
        return QStringLiteral("温度设定值超出控制器的范围，请检查工作温度和温度零点校正值。");
    *out = ws;
    return {};
}

Form4::Form4(RutRecord &record, Hooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_record(record), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("工作标准设置"));
    resize(ui::px(4710), ui::px(3780));

    m_standard = new QComboBox(this);
    m_standard->setObjectName(QStringLiteral("Combo1"));
    m_standard->addItems({kIndustry, kNonStandard});
    ui::placeTwips(m_standard, 1560, 300, 1935, 375);

    label(this, "Label1", QStringLiteral("工作温度:"), 480, 1020);
    m_temperature = new QLineEdit(QStringLiteral("60"), this);
    m_temperature->setObjectName(QStringLiteral("Text1"));
    ui::placeTwips(m_temperature, 1560, 960, 1935, 375);

    label(this, "Label2", QStringLiteral("工作时间:"), 480, 1620);
    m_time = new QLineEdit(QStringLiteral("60"), this);
    m_time->setObjectName(QStringLiteral("Text2"));
    ui::placeTwips(m_time, 1560, 1560, 1935, 375);

    label(this, "Label3", QStringLiteral("状态:"), 480, 2220);
    m_immersed = new QRadioButton(QStringLiteral("浸水"), this);
    m_immersed->setObjectName(QStringLiteral("Option1"));
    ui::placeTwips(m_immersed, 1560, 2160, 900, 375);
    m_dry = new QRadioButton(QStringLiteral("非浸水"), this);
    m_dry->setObjectName(QStringLiteral("Option2"));
    ui::placeTwips(m_dry, 2580, 2160, 1140, 375);
    m_dry->setChecked(true); // the design's initial state: no command for it
    // The list starts on its first entry, the industry standard, whose values are fixed; the
    // fields start disabled to match.
    enableValues(false);

    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ui::placeTwips(ok, 720, 2880, 1215, 495);
    auto *cancelButton = new QPushButton(QStringLiteral("取消"), this);
    cancelButton->setObjectName(QStringLiteral("Command2"));
    ui::placeTwips(cancelButton, 2760, 2880, 1215, 495);

    // A selection made from code (the "行标" reset) tells the controller as well.
    connect(m_immersed, &QRadioButton::toggled, this, [this](bool on) {
        if (on && m_hooks.send)
            m_hooks.send(cmd::immersion(true));
    });
    connect(m_dry, &QRadioButton::toggled, this, [this](bool on) {
        if (on && m_hooks.send)
            m_hooks.send(cmd::immersion(false));
    });
    // activated covers choosing the entry already shown; currentIndexChanged a choice made from code.
    connect(m_standard, &QComboBox::activated, this, &Form4::chooseStandard);
    // Picking a different entry by hand fires both signals, so chooseStandard runs twice. That
    // does no harm: the second run finds the dry button already checked, and no second command
    // goes out.
    connect(m_standard, &QComboBox::currentIndexChanged, this, &Form4::chooseStandard);
    connect(ok, &QPushButton::clicked, this, &Form4::confirm);
    connect(cancelButton, &QPushButton::clicked, this, &Form4::cancel);
}

bool Form4::isIndustryStandard() const { return m_standard->currentText() == kIndustry; }

void Form4::enableValues(bool enabled)
{
    for (QWidget *w : {static_cast<QWidget *>(m_temperature), static_cast<QWidget *>(m_time),
                       static_cast<QWidget *>(m_immersed), static_cast<QWidget *>(m_dry)})
        w->setEnabled(enabled);
}

// Only the industry standard resets the values to 60 and 60, not immersed. Switching to the free
// standard leaves what is in the fields as the starting point for editing.
void Form4::chooseStandard()
{
    if (!isIndustryStandard()) {
        enableValues(true);
        return;
    }
    m_temperature->setText(QStringLiteral("60"));
    m_time->setText(QStringLiteral("60"));
    m_dry->setChecked(true); // sends "not immersed" when it was not selected yet
    enableValues(false);
}

// Unlocking does not simply enable everything: the values become editable only if the free
// standard is chosen, while the list itself follows the lock alone.
void Form4::setLocked(bool temperatureControlOn)
{
    m_standard->setEnabled(!temperatureControlOn);
    enableValues(!temperatureControlOn && !isIndustryStandard());
}

void Form4::confirm()
{
    WorkingStandard ws;
    // A refused input leaves the record untouched and the window open, so the operator can correct
    // it.
    const QString problem = checkWorkingStandard(m_temperature->text(), m_time->text(), m_record.tempZeroCorr, &ws);
    if (!problem.isEmpty()) {
        ui::showMessage(this, problem, QString(), QMessageBox::Warning);
        return;
    }
    m_temperature->setText(ws.temperatureText);
    m_record.testTemperature = ws.testTemperature;
    m_record.testMinutes = ws.testMinutes;
    // The command is built from the record, so the new temperature has to be stored before this
    // line.
    if (m_hooks.send)
        m_hooks.send(cmd::setPoint(m_record.testTemperature, m_record.tempZeroCorr));
    // Stored before the axis is relabelled, so that a hook reading the record finds the new whole
    // minutes.
    m_record.testMinutesWhole = ws.testMinutesWhole;
    hide();
    if (m_hooks.relabelTimeAxis)
        m_hooks.relabelTimeAxis();
    if (m_hooks.setTemperatureLabel)
        m_hooks.setTemperatureLabel(m_temperature->text());
}

// Immersion is not taken back here, as its command went out when the button was switched; the
// chosen standard stays as well.
void Form4::cancel()
{
    hide();
    m_temperature->setText(num::text(m_record.testTemperature));
    m_time->setText(num::text(m_record.testMinutes));
}

bool Form4::isImmersed() const { return m_immersed->isChecked(); }
