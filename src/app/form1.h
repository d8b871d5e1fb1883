#pragma once
// The main window: read-outs, run controls, the live chart and the menus. Constructing it is the
// program's start-up; the exit menu is the only way out. It wires the layers below and holds no logic of
// its own: construction, menus, start-up, exit and the link here (form1.cpp); the run binding in
// form1_run.cpp; files, printing and dialogs in form1_files.cpp.
#include "lab/archive_record.h"
#include "core/serial_link.h"
#include "core/settings_store.h"
#include "core/rut_record.h"
#include "files/test_journal.h"
#include "run/acquisition.h"
#include "run/run_control.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <optional>

class ArchiveService;
class DisplayPacer;
class ArchiveWindow;
class CalibrationWindow;
class LinkNotice;
class LiveChart;
class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QMessageBox;
class QPushButton;
class QRadioButton;
class QTimer;
class Form2;
class Form3;
class Form4;
class Form7;
class Form8;
class Form9;
class Form10;
class form5;
class Form6;

class Form1 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form1(QWidget *parent = nullptr);
    ~Form1() override;

    RutRecord &record() { return m_record; }
    const SettingsStore &settings() const { return m_settings; }
    SerialLink &link() { return m_link; }
    LiveChart *chart() const { return m_chart; }
    ChannelSwitches switches() const;

    // Writes one command to the controller; while the link is closed nothing is sent.
    bool sendCommand(const QByteArray &bytes);
    void selectPort(int portNumber);
    // Reads a test data file into the record and shows it; false (after telling the operator) on a bad file.
    bool openTestDataFile(const QString &path);
    // Writes the current test; false with a reason when the file could not be written.
    bool saveDataFile(const QString &path, QString *error);
    void printReport();
    void exitProgram();
    // True from an accepted start through settling, sampling and pause until the test ends or is stopped.
    bool testInProgress() const;
    // The run's state machine (its timers Timer2, Timer4 and Timer5 are found under the window too).
    RunControl *run() const { return m_run; }
    // Frame intake and the acquisition step for one frame the link delivered (also used by benchmarks).
    void onBlock(const QByteArray &block);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildLeftColumn();
    void buildMenus();
    void buildTimers();
    void startUp();
    void openLink(int portNumber);
    void loadConversionTable();
    void readCorrections(QStringList notes); // notes: settings already found not understood
    void applyChannelItems(bool temp2, bool disp2);

    // The journal of the running test and recovery from it (form1_journal.cpp).
    void bindJournal();
    void journalRows(bool ended);
    void offerRecovery();
    bool showOpenedTest(); // what opening a file shows, for a file or a recovered test
    void markSaved();      // the test in memory was saved: exit need not ask, a finished test's journal goes
    bool askBeforeExit();  // true when the program may end now

    void onLinkLost(const QString &reason);
    void onLinkRestored();

    // The run binding (form1_run.cpp).
    void bindRun();
    void showRunState(RunControl::State state);
    void askStopQuestion();
    void applyOutcome(const FrameOutcome &outcome);
    void relabelTimeAxis();
    void setMenusEnabled(bool enabled);
    void onChartPressed(float x, float y);

    // The results menu and exports (form1_archive.cpp).
    void buildArchiveMenus(QAction *beforeExit);
    QString archivePath() const;
    void recordInArchive(const QString &testFile, EntryOrigin origin);
    ArchiveWindow *openArchiveWindow();
    CalibrationWindow *openCalibrationWindow(); // the sensors' calibration register
    void sendPendingEntries(); // entries kept locally while the lab's server was away
    // The calibration register, read off the window's thread into m_calibrations (at start-up, after each
    // test's start and each change in the register window); and the notice at a test's start.
    void readCalibrations();
    void warnOfCalibration();
    void exportPdf();
    void exportCsv();

    void openForm2();
    void openForm3(bool fromFile);
    void openForm4();
    void openForm5();
    void openForm6();
    void openForm7();
    void openForm8();
    void openForm9();
    void openForm10();
    Form4 *workingStandard();

    RutRecord m_record;
    SettingsStore m_settings;
    SerialLink m_link;
    bool m_exiting = false;
    LinkNotice *m_linkNotice = nullptr; // the one box about the link's state
    qint64 m_dropsBeforeTest = -1;      // frames the line had lost when this test's sampling began
    JournalWriter m_journal;
    QTimer *m_journalTimer = nullptr;   // makes the journal durable once a second
    size_t m_journaledRows = 0;
    bool m_journalDone = false;         // the journal holds a whole test: saving it makes the journal needless
    bool m_unsavedTest = false;         // the test in memory ended or was stopped and is not saved
    bool m_recoveredTest = false;       // the test in memory came from a journal and was not saved yet

    QLineEdit *m_text1 = nullptr, *m_text2 = nullptr, *m_text3 = nullptr, *m_text4 = nullptr;
    QLineEdit *m_text6 = nullptr, *m_text8 = nullptr, *m_text10 = nullptr;
    QLabel *m_label2 = nullptr, *m_label4 = nullptr, *m_label7 = nullptr;
    QRadioButton *m_option1 = nullptr, *m_option2 = nullptr, *m_option7 = nullptr, *m_option8 = nullptr;
    QPushButton *m_check1 = nullptr;
    LiveChart *m_chart = nullptr;
    DisplayPacer *m_pacer = nullptr; // the read-outs and the chart repaint at a display rate
    QTimer *m_timer1 = nullptr, *m_timer3 = nullptr, *m_timer6 = nullptr;
    RunControl *m_run = nullptr;
    ArchiveService *archiveService(); // made at the first save or open; records on a thread of its own
    ArchiveService *m_recorder = nullptr;
    std::optional<bool> m_runImmersed; // immersed or dry, for the test this program ran (none: opened)
    // The sensors and the table file the test this program ran used (none: opened or recovered).
    std::optional<calibration::Use> m_runCalibration;
    std::optional<std::vector<calibration::Record>> m_calibrations; // none until read
    bool m_calibrationsReading = false;
    bool m_calibrationsStale = false;
    QPointer<ArchiveWindow> m_archiveWindow;
    QPointer<CalibrationWindow> m_calibrationWindow;
    bool m_archiveProblemShown = false;
    QMenu *m_fileMenu = nullptr, *m_syssetMenu = nullptr, *m_comsetMenu = nullptr;
    QAction *m_gzbz = nullptr, *m_sltz = nullptr, *m_sjxs = nullptr;
    QPointer<QMessageBox> m_stopQuestion;

    Form2 *m_form2 = nullptr; // exists for the whole run: its boxes are the channel switches
    QPointer<Form3> m_form3;
    QPointer<Form4> m_form4;
    QPointer<form5> m_form5;
    QPointer<Form6> m_form6;
    QPointer<Form7> m_form7;
    QPointer<Form8> m_form8;
    QPointer<Form9> m_form9;
    QPointer<Form10> m_form10;
};
