/*
 * Edits the specimen data of one or several tests in a single form and writes back only what the
 * operator changed. editSpecimenData reduces the chosen rows to distinct tests, prefills each
 * field on which they agree, and records edits in a shared set of touched fields. On saving, the
 * touched fields are parsed into one SpecimenData, which goes to every chosen test together with
 * the list of fields that count. A rejected value stops the save before anything is written.
 */
#include "labui/archive_window.h"
#include "labui/archive_window_work.h"

#include "archive/archive_recorder.h"

#include "labui/archive_model.h"
#include "export/csv_export.h"
#include "lab/evaluation.h"
#include "export/evaluation_report.h"
#include "labui/evaluation_window.h"
#include "export/xlsx_export.h"
#include "lab/trend.h"
#include "labui/trend_window.h"
#include "core/ui_helpers.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QComboBox>
#include <QFormLayout>
#include <QEventLoop>
#include <QRadioButton>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTableView>
#include <QTableWidget>
#include <QInputDialog>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

// The dialog that edits the specimen data (mixture, binder, requirement ...) of the chosen entries.

namespace {

// Gives each editor a fixed object name by which it can be found in the dialog.
QString fieldObjectName(SpecimenField field)
{
    switch (field) {
    case SpecimenField::MixtureType: return QStringLiteral("specimenMixtureType");
    case SpecimenField::Binder: return QStringLiteral("specimenBinder");
    case SpecimenField::Modifier: return QStringLiteral("specimenModifier");
    case SpecimenField::SampleNumber: return QStringLiteral("specimenSampleNumber");
    case SpecimenField::AsphaltContent: return QStringLiteral("specimenAsphaltContent");
    case SpecimenField::AirVoids: return QStringLiteral("specimenAirVoids");
    case SpecimenField::Density: return QStringLiteral("specimenDensity");
    case SpecimenField::Source: return QStringLiteral("specimenSource");
    // Leaves the switch for the last return, which also answers for a value the switch does not
    // name.
    case SpecimenField::RequiredDs: break;
    }
    return QStringLiteral("specimenRequiredDs");
}

} // namespace

void ArchiveWindow::editSpecimenData()
{
    const std::vector<SpecimenRow> rows = chosenRows();
    if (rows.empty()) {
        message(QStringLiteral("请选择要填写试件信息的试验。"), false);
        return;
    }
    // One data per test: its channels share it.
    QList<qint64> tests;
    // Filled in step with tests: values[i] belongs to tests[i]. Rows of a test already listed are
    // skipped, so three rows of one test count as one and the note speaks of a single test.
    std::vector<SpecimenData> values;
    for (const SpecimenRow &r : rows)
        if (!tests.contains(r.testId)) {
            tests << r.testId;
            values.push_back(r.specimenData);
        }
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("specimenDataDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("试件信息"));
    auto *layout = new QVBoxLayout(dialog);
    auto *note = new QLabel(tests.size() == 1
                                ? QStringLiteral("试件信息只保存在试验记录中，不写入试验文件。空白表示未知。")
                                : QStringLiteral("所选 %1 个试验的试件信息。各试验不同的项目显示为空白，不填写则保持原样。")
                                      .arg(tests.size()),
                            dialog);
    note->setObjectName(QStringLiteral("specimenDataNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    auto *form = new QFormLayout;
    layout->addLayout(form);
    // The fields the operator has typed in or chosen: only they are written.
    auto touched = std::make_shared<QSet<int>>();
    std::vector<std::pair<SpecimenField, QWidget *>> editors;
    for (SpecimenField f : kSpecimenFields) {
        const QString first = specimenFieldText(values.front(), f);
        // Compared as displayed text, so values count as equal when they read the same. With AC-13
        // in one test and SMA-13 in another the field starts blank, and both keep their value
        // unless the operator edits it.
        bool same = true;
        for (const SpecimenData &v : values)
            same = same && specimenFieldText(v, f) == first;
        QWidget *editor = nullptr;
        if (f == SpecimenField::Source) {
            auto *box = new QComboBox(dialog);
            box->addItems({QString(), sourceText(SpecimenSource::LabMoulded), sourceText(SpecimenSource::FieldCore)});
            // findText gives -1 for a text not in the list; max turns that into 0, the blank item.
            box->setCurrentIndex(same ? std::max(0, box->findText(first)) : 0);
            // activated, like textEdited below, is emitted for the operator's action and not for
            // values set by code, so prefilling does not mark a field as touched.
            connect(box, &QComboBox::activated, dialog, [touched, f] { touched->insert(int(f)); });
            editor = box;
        } else {
            auto *edit = new QLineEdit(same ? first : QString(), dialog);
            // A longer stored text is shown cut to 200 characters, but the cut does not count as
            // an edit, so the stored one stays unless the operator types here.
            edit->setMaxLength(200);
            if (!same)
                edit->setPlaceholderText(QStringLiteral("（多个值，不填写则保持原样）"));
            else if (f == SpecimenField::MixtureType)
                edit->setPlaceholderText(QStringLiteral("如 AC-13、SMA-13"));
            connect(edit, &QLineEdit::textEdited, dialog, [touched, f] { touched->insert(int(f)); });
            editor = edit;
        }
        editor->setObjectName(fieldObjectName(f));
        form->addRow(specimenFieldLabel(f) + QStringLiteral("："), editor);
        editors.emplace_back(f, editor);
    }
    auto *problem = new QLabel(dialog);
    problem->setObjectName(QStringLiteral("specimenDataError"));
    problem->setStyleSheet(QStringLiteral("color: #b00020"));
    problem->setWordWrap(true);
    problem->hide();
    layout->addWidget(problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("保存"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Editors and tests are captured by value because the locals are gone when Save is pressed.
    // Each press starts with fresh data and fields, so nothing is left over from a refused
    // attempt.
    connect(buttons, &QDialogButtonBox::accepted, dialog, [this, dialog, editors, touched, problem, tests] {
        // Every typed field is checked first; a wrong number keeps the dialog open and says which.
        SpecimenData data;
        QList<SpecimenField> fields;
        for (const auto &[f, editor] : editors) {
            // An untouched field is skipped, while a touched one that was emptied goes on: this is
            // how a blank that means "leave as it is" differs from one the operator made.
            if (!touched->contains(int(f)))
                continue;
            // The casts are unchecked and must match the loop that built the editors: a combo box
            // for Source, a line edit for the rest.
            const QString text = f == SpecimenField::Source ? static_cast<QComboBox *>(editor)->currentText()
                                                            : static_cast<QLineEdit *>(editor)->text();
            QString why;
            // The first field refused ends the check; its reason is shown and the cursor put
            // there, with the other entries kept for another try.
            if (!setSpecimenField(data, f, text, &why)) {
                problem->setText(why);
                problem->show();
                editor->setFocus();
                return;
            }
            // data holds defaults for the fields not touched, so this list tells the store which
            // of its values to write.
            fields << f;
        }
        dialog->accept();
        if (fields.isEmpty())
            return;
        // After the dialog has closed: the write waits on the archive's threads.
        QTimer::singleShot(0, this, [this, tests, data, fields] {
            const QString error = offThread<QString>([path = m_path, tests, data, fields](ArchiveStore &store) {
                QString why;
                if (store.open(path, &why))
                    store.setSpecimenData(tests, data, fields, &why);
                return why;
            });
            if (!error.isEmpty())
                message(error);
            // Runs after an error too, so the table shows what the archive really holds.
            reload();
        });
    });
    dialog->open();
}
