/*
 * Keeps the on/off state of the second temperature and displacement channels in two check boxes.
 * Confirming passes that state to the main window, the settings and the device, in that order;
 * cancelling puts the boxes back to what the main window shows. Both only hide the window, since
 * the boxes are still read through temp2Enabled and disp2Enabled afterwards. Each hook may be left
 * empty and is tested before use.
 */
#include "config/form2.h"

#include "core/instrument.h"
#include "core/ui_helpers.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

namespace {
QCheckBox *checkBox(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *box = new QCheckBox(caption, parent);
    box->setObjectName(QLatin1String(name));
    ui::placeTwips(box, left, top, 1815, 375);
    return box;
}

QPushButton *button(QWidget *parent, const char *name, const QString &caption, int left, int top)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    ui::placeTwips(b, left, top, 1215, 495);
    return b;
}
} // namespace

Form2::Form2(const SettingsStore &settings, Hooks hooks, QWidget *parent)
    : QWidget(parent, Qt::Window), m_settings(settings), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("设备配置设置"));
    resize(ui::px(6480), ui::px(3510));

    // Channel 1 of each kind is always present: shown ticked, never changeable.
    auto *temp1 = checkBox(this, "Check1", QStringLiteral("温度1"), 960, 600);
    auto *disp1 = checkBox(this, "Check3", QStringLiteral("位移1"), 960, 1320);
    for (QCheckBox *fixed : {temp1, disp1}) {
        fixed->setChecked(true);
        fixed->setEnabled(false);
    }
    m_temp2 = checkBox(this, "Check2", QStringLiteral("温度2"), 3720, 600);
    m_disp2 = checkBox(this, "Check4", QStringLiteral("位移2"), 3720, 1320);

    connect(button(this, "Command1", QStringLiteral("确定"), 1320, 2400), &QPushButton::clicked, this, &Form2::confirm);
    connect(button(this, "Command2", QStringLiteral("取消"), 3840, 2400), &QPushButton::clicked, this, &Form2::cancel);
}

bool Form2::temp2Enabled() const { return m_temp2->isChecked(); }
bool Form2::disp2Enabled() const { return m_disp2->isChecked(); }

// The boxes have no handler of their own, so setting them reaches neither the settings nor the
// device; only confirm does that.
void Form2::setSwitches(bool temp2, bool disp2)
{
    m_temp2->setChecked(temp2);
    m_disp2->setChecked(disp2);
}

void Form2::confirm()
{
    // Both states are read once, so the main window, the settings and the command get the same
    // pair whatever the hook does.
    const bool temp2 = temp2Enabled();
    const bool disp2 = disp2Enabled();
    if (m_hooks.showChannels)
        m_hooks.showChannels(temp2, disp2);
    // The two results are kept apart so that the second value is written even when the first
    // fails; one message then covers either failure.
    const bool wroteTemp2 = m_settings.writeSetting(QStringLiteral("value"), temp2 ? QStringLiteral("1") : QStringLiteral("0"));
    const bool wroteDisp2 = m_settings.writeSetting(QStringLiteral("value1"), disp2 ? QStringLiteral("1") : QStringLiteral("0"));
    hide();
    if (m_hooks.send)
        m_hooks.send(cmd::channels(temp2, disp2));
    // The switches apply anyway; the operator must know they will be lost at the next start.
    if (!wroteTemp2 || !wroteDisp2)
        ui::showMessage(parentWidget(), QStringLiteral("设备配置无法保存到设置文件，下次启动程序时将恢复原来的配置。"),
                        QString(), QMessageBox::Warning);
}

void Form2::cancel()
{
    hide();
    // The state before editing is not remembered here but asked of the main window, which confirm
    // last told what to show. Without a hook the channel counts as off.
    m_temp2->setChecked(m_hooks.temp2Shown ? m_hooks.temp2Shown() : false);
    m_disp2->setChecked(m_hooks.disp2Shown ? m_hooks.disp2Shown() : false);
}
