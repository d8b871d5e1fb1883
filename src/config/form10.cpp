/*
 * Lets the operator pick the specimen coefficient from two radio buttons and applies it on
 * confirmation, first to the shared record and then to the settings. The record is held by
 * reference and must outlive the window, and the window deletes itself on closing, so it has to be
 * created with new.
 */
#include "config/form10.h"

#include "core/ui_helpers.h"

#include <QPushButton>
#include <QRadioButton>

Form10::Form10(RutRecord &record, const SettingsStore &settings, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_record(record), m_settings(settings)
{
    setObjectName(QStringLiteral("Form10"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(ui::px(4335), ui::px(2505));

    m_full = new QRadioButton(QStringLiteral("C2=1.0"), this);
    m_full->setObjectName(QStringLiteral("Option1"));
    ui::placeTwips(m_full, 720, 480, 1455, 375);
    m_reduced = new QRadioButton(QStringLiteral("C2=0.8"), this);
    m_reduced->setObjectName(QStringLiteral("Option2"));
    ui::placeTwips(m_reduced, 720, 1080, 1455, 375);
    // Any value other than exactly 0.8f shows the design's default, C2=1.0.
    if (record.coefC2 == 0.8f)
        m_reduced->setChecked(true);
    else
        m_full->setChecked(true);

    auto *ok = new QPushButton(QStringLiteral("确认"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ui::placeTwips(ok, 2520, 1680, 1215, 495);
    connect(ok, &QPushButton::clicked, this, &Form10::confirm);
}

void Form10::confirm()
{
    // The buttons share a parent and so exclude each other; reading one is enough. The record
    // takes the value even if storing it fails. The 0.8f written here is the same literal the
    // constructor compares with, so the choice is found again when the window is next opened.
    const bool full = m_full->isChecked();
    m_record.coefC2 = full ? 1.0f : 0.8f;
    // Stored in a two-character field: the digit and one blank.
    const bool stored = m_settings.writeSetting(QStringLiteral("value5"), full ? QStringLiteral("1 ") : QStringLiteral("2 "));
    if (!stored)
        ui::showMessage(parentWidget(), QStringLiteral("试件系数无法保存到设置文件，下次启动程序时将恢复原来的值。"),
                        QString(), QMessageBox::Warning);
    close();
}
