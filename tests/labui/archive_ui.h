#pragma once
// The operator's import in the archive window: 导入试验文件…, the folder typed into the folder dialog, then
// the C2 for the new entries chosen in the question that follows.
#include "support/ui_actions.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace archive_ui {

// The C2 question on screen: its text, which choice is preset, and the choice made (nullptr: cancelled).
inline void answerC2(const QString &dialogName, const char *choice, QString *question = nullptr, QString *preset = nullptr,
                     const QString &reason = QString())
{
    QWidget *dialog = nullptr;
    QVERIFY(QTest::qWaitFor([&] { return (dialog = testui::window(dialogName)) != nullptr; }, 5000));
    if (question)
        *question = dialog->findChild<QLabel *>(QStringLiteral("c2Question"))->text();
    if (preset)
        for (QRadioButton *b : dialog->findChildren<QRadioButton *>())
            if (b->isChecked())
                *preset = b->objectName();
    auto *buttons = dialog->findChild<QDialogButtonBox *>();
    if (!choice) {
        QTest::mouseClick(buttons->button(QDialogButtonBox::Cancel), Qt::LeftButton);
        return;
    }
    testui::clickOption(dialog->findChild<QRadioButton *>(QLatin1String(choice)));
    if (auto *why = dialog->findChild<QLineEdit *>(QStringLiteral("c2Reason")))
        why->insert(reason); // a correction's reason, as an input method commits it
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// From the folder dialog already on screen (opened by the window's button or the main window's menu).
inline void chooseFolder(const QString &folder)
{
    QFileDialog *dialog = testui::fileDialog(QStringLiteral("archiveImportDialog"));
    QVERIFY(dialog);
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    name->setText(folder);
    QTest::keyClick(name, Qt::Key_Return);
}

} // namespace archive_ui
