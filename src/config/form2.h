#pragma once
// Device configuration: the optional second temperature and displacement channels. The two check boxes are
// the switches themselves, so every reader asks this dialog at the moment it needs the state.
#include "core/settings_store.h"

#include <QByteArray>
#include <QWidget>
#include <functional>

class QCheckBox;
class QPushButton;

class Form2 : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Shows or hides the main window's channel-2 captions and blanks the displays of a channel turned off.
        std::function<void(bool temp2, bool disp2)> showChannels;
        // Whether the main window currently shows the "温度2" / "位移2" captions (the last confirmed state).
        std::function<bool()> temp2Shown;
        std::function<bool()> disp2Shown;
        std::function<void(const QByteArray &)> send;
    };

    Form2(const SettingsStore &settings, Hooks hooks, QWidget *parent = nullptr);

    bool temp2Enabled() const;
    bool disp2Enabled() const;

    // Start-up: the boxes follow the stored settings; nothing is sent.
    void setSwitches(bool temp2, bool disp2);

private:
    void confirm();
    void cancel();

    SettingsStore m_settings;
    Hooks m_hooks;
    QCheckBox *m_temp2 = nullptr;
    QCheckBox *m_disp2 = nullptr;
};
