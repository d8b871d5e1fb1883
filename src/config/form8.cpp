/*
 * Turns the operator's choice of radio button into commands for the test wheel. The buttons'
 * toggled signals drive everything: switching on unlocks homing, switching off clears and locks
 * it, and homing falls back to off. The handlers change buttons themselves, so one click can run a
 * second handler and send a second command.
 */
#include "config/form8.h"

#include "core/instrument.h"
#include "core/ui_helpers.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {
constexpr int kOptionSize = 375;

// The frame as parent matters: auto-exclusive buttons exclude only siblings, so the on/off pair
// and the homing pair stay independent.
QRadioButton *option(QWidget *frame, const char *name, int left)
{
    auto *b = new QRadioButton(frame);
    b->setObjectName(QLatin1String(name));
    ui::placeTwips(b, left, 300, kOptionSize, kOptionSize);
    return b;
}

// An auto-exclusive button cannot be cleared by unchecking it; the exclusivity is lifted for that one step.
void deselect(QRadioButton *b)
{
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(true);
}
} // namespace

Form8::Form8(std::function<void(const QByteArray &)> send, QWidget *parent)
    : QWidget(parent, Qt::Window), m_send(std::move(send))
{
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("试轮位置调整"));
    setAttribute(Qt::WA_DeleteOnClose); // the close box discards it; "返回" only hides it
    resize(ui::px(5970), ui::px(3135));
    const QFont font = ui::songFont(12);

    auto *wheelLabel = new QLabel(QStringLiteral("试轮"), this);
    wheelLabel->setObjectName(QStringLiteral("Label1"));
    wheelLabel->setFont(font);
    ui::placeTwips(wheelLabel, 480, 660, 735, 375);
    auto *frame1 = new QGroupBox(this);
    frame1->setObjectName(QStringLiteral("Frame1"));
    ui::placeTwips(frame1, 1440, 360, 2775, 975);
    m_on = option(frame1, "Option1", 600);
    m_off = option(frame1, "Option2", 1800);
    // Checked before the signals are connected below, so opening the window sends no command.
    m_off->setChecked(true);

    auto *homeLabel = new QLabel(QStringLiteral("归位"), this);
    homeLabel->setObjectName(QStringLiteral("Label2"));
    homeLabel->setFont(font);
    ui::placeTwips(homeLabel, 480, 1860, 735, 375);
    auto *frame2 = new QGroupBox(this);
    frame2->setObjectName(QStringLiteral("Frame2"));
    ui::placeTwips(frame2, 1440, 1560, 2775, 975);
    m_home = option(frame2, "Option3", 600);
    m_home->setEnabled(false);
    auto *spare = option(frame2, "Option4", 1800); // part of the design, never usable
    spare->setEnabled(false);

    auto *back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("Command1"));
    back->setFont(font);
    ui::placeTwips(back, 4560, 960, 975, 975);

    // toggled also fires for the button that loses its check; acting only on true gives one
    // command per choice.
    connect(m_on, &QRadioButton::toggled, this, [this](bool on) { if (on) wheelOn(); });
    connect(m_off, &QRadioButton::toggled, this, [this](bool on) { if (on) wheelOff(); });
    connect(m_home, &QRadioButton::toggled, this, [this](bool on) { if (on) homing(); });
    connect(back, &QPushButton::clicked, this, &QWidget::hide);
}

void Form8::wheelOn()
{
    if (m_send)
        m_send(cmd::testWheel(true));
    m_home->setEnabled(true);
}

void Form8::wheelOff()
{
    if (m_send)
        m_send(cmd::testWheel(false));
    // Without this the home button would stay checked, and choosing it after the next switch-on
    // would raise no toggled signal.
    deselect(m_home);
    m_home->setEnabled(false);
}

// Homing always ends with the wheel off: the off option's own action follows the homing command.
void Form8::homing()
{
    if (m_send)
        m_send(cmd::homing());
    deselect(m_on);
    deselect(m_home);
    // This check runs wheelOff() through the signal, so the wheel-off command leaves after the
    // homing command. It fires only because the off button was unchecked while the wheel was on.
    m_off->setChecked(true);
    m_home->setEnabled(false);
}
