#pragma once
// Specimen coefficient C2 of the dynamic stability: 1.0 or 0.8, kept in system.ini.
#include "core/settings_store.h"
#include "core/rut_record.h"

#include <QWidget>

class QRadioButton;

class Form10 : public QWidget {
    Q_OBJECT
public:
    Form10(RutRecord &record, const SettingsStore &settings, QWidget *parent = nullptr);

private:
    void confirm();

    RutRecord &m_record;
    SettingsStore m_settings;
    QRadioButton *m_full = nullptr;    // C2 = 1.0
    QRadioButton *m_reduced = nullptr; // C2 = 0.8
};
