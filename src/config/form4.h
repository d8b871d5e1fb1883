#pragma once
// Working standard: test temperature, working time and immersion, held in memory only.
#include "core/rut_record.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;
class QRadioButton;

// The values a confirmed working standard puts into the record.
struct WorkingStandard {
    QString temperatureText; // what Text1 shows afterwards ("85" when capped)
    float testTemperature = 0;
    float testMinutes = 0;
    int16_t testMinutesWhole = 0;
};

// Checks the typed working temperature and time. Returns an empty string and fills out when they are usable
// (a temperature whose rounded value is above 85 becomes "85"), otherwise the message for the operator.
QString checkWorkingStandard(const QString &temperature, const QString &time, float tempZeroCorr, WorkingStandard *out);

class Form4 : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(const QByteArray &)> send;
        std::function<void()> relabelTimeAxis;                     // the chart's time axis follows testMinutesWhole
        std::function<void(const QString &)> setTemperatureLabel; // the chart's temperature baseline label
    };

    Form4(RutRecord &record, Hooks hooks, QWidget *parent = nullptr);

    // Temperature control on locks every field; off unlocks the combo box, and the values too under "非行标".
    void setLocked(bool temperatureControlOn);
    // Immersed (浸水) rather than dry, as chosen now.
    bool isImmersed() const;

private:
    void chooseStandard();
    void confirm();
    void cancel();
    bool isIndustryStandard() const;
    void enableValues(bool enabled);

    RutRecord &m_record;
    Hooks m_hooks;
    QComboBox *m_standard = nullptr;
    QLineEdit *m_temperature = nullptr;
    QLineEdit *m_time = nullptr;
    QRadioButton *m_immersed = nullptr;
    QRadioButton *m_dry = nullptr;
};
