// The main window's files, report and dialogs: open and save through the file module, printing, and the
// dialogs of the menus, each made on first use.
#include "app/form1.h"

#include "archive/archive_recorder.h"
#include "labui/archive_window.h"
#include "config/form10.h"
#include "config/form2.h"
#include "config/form4.h"
#include "config/form7.h"
#include "config/form8.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/results.h"
#include "core/ui_helpers.h"
#include "files/form3.h"
#include "files/form5.h"
#include "files/form6.h"
#include "files/data_file.h"
#include "report/form9.h"
#include "report/report_printer.h"
#include "run/live_chart.h"
#include "run/run_control.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

// The dialogs are windows of their own; they go with the main window.
Form1::~Form1()
{
    delete m_form2;
    for (QWidget *w : std::initializer_list<QWidget *>{m_form3, m_form4, m_form5, m_form6, m_form7, m_form8, m_form9, m_form10})
        delete w;
}

bool Form1::openTestDataFile(const QString &path)
{
    // An open dialog shown before the start must not load a file into the test that runs now.
    if (testInProgress()) {
        ui::showMessage(this, QStringLiteral("试验进行中，不能打开试验文件。"), QString(), QMessageBox::Warning);
        return false;
    }
    QString error;
    if (!loadDataFile(m_record, path, &error)) {
        ui::showMessage(this, error, QString(), QMessageBox::Warning);
        return false;
    }
    m_runImmersed.reset(); // a file's test: immersed or dry is not known
    m_runCalibration.reset(); // nor its channels' sensors and table
    m_unsavedTest = false; // the test in memory is the file's now
    m_recoveredTest = false;
    return showOpenedTest();
}

bool Form1::showOpenedTest()
{
    m_chart->clearChart();
    m_chart->drawChartAxes();
    relabelTimeAxis();
    // The same rule as after a live test and on the report: a stored 0 (a flat test) is no result.
    m_text8->setText(dynStabilityText(m_record.dynStability1));
    if (m_record.fileHasDisp2 == 1)
        m_text10->setText(dynStabilityText(m_record.dynStability2));
    m_chart->draw(replayLoadedTest(m_record));
    m_chart->clearReadout();
    const bool second = m_record.fileHasDisp2 == 1;
    m_chart->label(QStringLiteral("Label25"))->setVisible(second);
    m_chart->label(QStringLiteral("Label29"))->setVisible(second);
    return true;
}

bool Form1::saveDataFile(const QString &path, QString *error)
{
    return ::saveDataFile(path, m_record, switches().disp2Enabled, error);
}

void Form1::printReport()
{
    QString error;
    if (!::printReport(m_record, switches().disp2Enabled, &error))
        ui::showMessage(this, error, QString(), QMessageBox::Warning);
}

// ---------------------------------------------------------------------------------------------------------
// Dialogs

void Form1::openForm2()
{
    m_form2->show();
    m_form2->raise();
}

void Form1::openForm3(bool fromFile)
{
    if (!m_form3)
        m_form3 = new Form3(m_record, paths::tableFilePath());
    if (fromFile)
        m_form3->loadFromFile();
    m_form3->show();
    m_form3->raise();
}

Form4 *Form1::workingStandard()
{
    if (!m_form4) {
        Form4::Hooks hooks;
        hooks.send = [this](const QByteArray &b) { sendCommand(b); };
        hooks.relabelTimeAxis = [this] { relabelTimeAxis(); };
        hooks.setTemperatureLabel = [this](const QString &t) {
            QLabel *l = m_chart->label(QStringLiteral("Label23"));
            l->setText(t);
            l->adjustSize();
        };
        m_form4 = new Form4(m_record, hooks);
        m_form4->setLocked(m_option1->isChecked());
    }
    return m_form4;
}

void Form1::openForm4()
{
    workingStandard()->show();
    m_form4->raise();
}

void Form1::openForm5()
{
    if (!m_form5)
        m_form5 = new form5([this] { if (!testInProgress()) m_chart->clearChart(); }, [this](const QString &path) {
            if (!openTestDataFile(path))
                return false;
            recordInArchive(path, EntryOrigin::Open); // a file not yet known becomes an entry
            return true;
        });
    m_form5->show();
    m_form5->raise();
}

void Form1::openForm6()
{
    if (!m_form6)
        m_form6 = new Form6([this](const QString &path, QString *error) {
            // A save dialog shown before the start must not write a test still under way: without its
            // results the file would pass for a finished test. Stopped or ended, its rows can be saved.
            if (testInProgress()) {
                *error = QStringLiteral("试验进行中，不能保存试验文件。请在试验结束后保存。");
                return false;
            }
            if (!saveDataFile(path, error))
                return false;
            markSaved();
            // After the file is written; never undoes the save. A recovered test says so in the archive.
            recordInArchive(path, m_recoveredTest ? EntryOrigin::Recovery : EntryOrigin::Save);
            m_recoveredTest = false;
            return true;
        });
    m_form6->show();
    m_form6->raise();
}

void Form1::openForm7()
{
    if (!m_form7)
        m_form7 = new Form7(m_record, m_settings, [this](const QByteArray &b) { sendCommand(b); });
    m_form7->show();
    m_form7->raise();
}

void Form1::openForm8()
{
    if (!m_form8)
        m_form8 = new Form8([this](const QByteArray &b) { sendCommand(b); });
    m_form8->show();
    m_form8->raise();
}

void Form1::openForm9()
{
    if (!m_form9)
        m_form9 = new Form9(m_record.header, paths::headerFilePath());
    m_form9->show();
    m_form9->raise();
}

void Form1::openForm10()
{
    if (!m_form10)
        m_form10 = new Form10(m_record, m_settings);
    m_form10->show();
    m_form10->raise();
}
