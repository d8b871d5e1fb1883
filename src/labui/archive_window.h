#pragma once
// The archive window: the specimen results of the archive in a sortable, filterable table, with open,
// evaluate, export, remove and import, and the saved evaluations. It opens its own connection to the archive
// file; when the file cannot be used it says why and the rest of the program goes on without it.
#include "archive/archive_import.h"
#include "archive/archive_store.h"
#include "core/rut_record.h"

#include <QWidget>
#include <functional>

class ArchiveModel;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

class ArchiveWindow : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveWindow(const QString &archivePath, QWidget *parent = nullptr);
    ~ArchiveWindow() override;

    // The specimen coefficient recorded with imported files (the C2 set in the program).
    void setImportC2(float c2) { m_importC2 = c2; }
    // The report header texts the evaluation summary prints.
    void setReportHeader(const ReportHeader &header) { m_header = header; }

    // The archive opened at the last read (the window opens it on a worker thread, never its own).
    bool isArchiveOpen() const { return m_open; }
    // The rows are read on a worker thread, so the window opens at once on a large archive.
    bool isLoading() const { return m_loading > 0 || m_opening; }
    ArchiveModel *model() const { return m_model; }

public slots:
    // Reads the archive again (after a save or an import elsewhere); the table follows when rowsLoaded fires.
    void reload();
    // Asks for a folder and imports the test files under it.
    void importFolder();
    // Sends the entries this PC kept while the archive's server was away, and says how many went.
    void sendUnsent();
    // Where those entries wait (empty: the local archive in the user's data folder).
    void setLocalArchive(const QString &path) { m_localArchive = path; }
    // Imports the folders with a progress dialog that can cancel; shows the summary when done. Files not yet
    // in the archive are recorded with the import's C2 (setImportC2 or the operator's choice); files already
    // there keep theirs.
    ImportResult importFolders(const QStringList &folders);
    // How many entries this PC keeps for the archive while it cannot take them (shown beside the location).
    void setWaitingCount(int count);
    // Asks for the C2 of the chosen tests and corrects it; each correction is kept with who, when and the
    // value before.
    void correctC2();
    // Edits the specimen data (mixture, binder, requirement ...) of the chosen tests in a dialog; with
    // several tests, a field whose values differ shows empty and stays as it is unless typed. Each changed
    // field goes into the change log.
    void editSpecimenData();

protected:
    void closeEvent(QCloseEvent *event) override;

signals:
    // The operator wants the test of this file shown in the main window.
    void openRequested(const QString &path);
    // The table holds the archive as read by the last reload.
    void rowsLoaded();

private:
    void openChosen();
    void evaluateChosen();
    // DS over test date of the listed rows (the filter chooses the mixture).
    void showTrend();
    void exportListed();
    // The listed rows as an Excel file, written off this window's thread.
    void exportListedXlsx();
    // The samples of the chosen test from its file, as an Excel file.
    void exportSamplesXlsx();
    // Asks for a reason and hides the chosen tests' entries.
    void removeChosen();
    // The change log of the first chosen test, read off this window's thread.
    void showHistory();
    // The saved evaluations: reprint one's report as PDF from its record, or remove it with a reason.
    void showEvaluations();
    // Asks for the reason of a removal (dialog <name>Dialog, its text field <name>Reason; 删除 stays disabled
    // while it is empty) and calls done with it once the dialog has closed.
    void askReason(const QString &name, const QString &title, const QString &question, QWidget *parent,
                   std::function<void(const QString &)> done, const QString &okText = QStringLiteral("删除"));
    std::vector<SpecimenRow> chosenRows() const;
    // The entries of the chosen rows, each once, in order; none after telling the operator noneChosen.
    QList<qint64> chosenTests(const QString &noneChosen);
    void showLocation();
    // For a server that refused the login: asks for the password, kept in memory only, and opens again.
    void askPassword();
    void message(const QString &text, bool warning = true);
    // Runs work on the archive's threads with a connection of its own, while this window goes on painting
    // and answering; its buttons wait meanwhile. The result once the work is done.
    template <typename T> T offThread(std::function<T(ArchiveStore &store)> work);
    void enableActions(bool enabled);
    // Asks which C2 to record (1.0 or 0.8), preset to current, and with withReason also why (确定 stays
    // disabled while that is empty); calls done with the choice and the reason.
    void askC2(const QString &objectName, const QString &text, float current, bool withReason,
               std::function<void(float, const QString &)> done);

    QString m_path;
    bool m_open = false;
    bool m_readOnly = false;
    bool m_opening = true; // until the first read has answered
    int m_working = 0;     // writes under way
    bool m_closeWhenDone = false;
    int m_loading = 0;    // reads under way
    int m_generation = 0; // the latest reload; results of older ones are dropped
    bool m_columnsFitted = false;
    QString m_openError;
    QString m_localArchive;
    int m_waiting = -1; // entries kept on this PC for the archive; -1 not known
    float m_importC2 = 1.0f;
    ReportHeader m_header;
    ArchiveModel *m_model = nullptr;
    QLabel *m_location = nullptr;
    QLineEdit *m_filter = nullptr;
    QTableView *m_table = nullptr;
    QList<QPushButton *> m_buttons;
};
