#pragma once
// Temperature correction: the zero and slope corrections of the temperature readings, kept in system.ini.
#include "core/settings_store.h"
#include "core/rut_record.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <QWidget>
#include <functional>

class QLineEdit;

struct TemperatureCorrection {
    float tempZeroCorr = 0;
    float tempSlopeCorr = 0;
};

// The characters of a correction that system.ini gives back at the next start.
constexpr int kCorrectionRoom = 3;

// Whether a correction's stored text reads back at the next start as the same number.
bool keepsItsStoredText(float value);

// Checks the typed corrections against the current test temperature. Returns an empty string and fills out when
// both are numbers and the set-point code stays within the controller's range, otherwise the operator's message.
// Each correction alone, as the dialog takes it: a number whose stored text reads back as itself; for the
// zero correction a set-point the controller can carry at this test temperature, for the slope correction
// a value above -60 and below 60. The start-up reading of system.ini applies the same rules.
std::optional<float> acceptedZeroCorrection(const QString &text, float testTemperature);
std::optional<float> acceptedSlopeCorrection(const QString &text);

QString checkTemperatureCorrection(const QString &zero, const QString &slope, float testTemperature,
                                   TemperatureCorrection *out);

class Form7 : public QWidget {
    Q_OBJECT
public:
    Form7(RutRecord &record, const SettingsStore &settings, std::function<void(const QByteArray &)> send,
          QWidget *parent = nullptr);

private:
    void confirm();

    RutRecord &m_record;
    SettingsStore m_settings;
    std::function<void(const QByteArray &)> m_send;
    QLineEdit *m_zero = nullptr;
    QLineEdit *m_slope = nullptr;
};
