#pragma once
// What an operator does in a window, for tests: find the message box on screen, click an option near its
// indicator, pick an entry of a list, and byte strings written as decimal lists.
#include "support/byte_strings.h"

#include <QApplication>
#include <QFileDialog>
#include <QByteArray>
#include <QListWidget>
#include <QMessageBox>
#include <QRadioButton>
#include <QtTest>

namespace testui {

// The visible top-level window with this objectName (dialogs are top-level windows).
inline QWidget *window(const QString &objectName)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

// The message box on screen, or the one with this text.
inline QMessageBox *findMessage(const QString &text = QString())
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (box && box->isVisible() && (text.isNull() || box->text() == text))
            return box;
    }
    return nullptr;
}

// The non-blocking file dialog with this objectName, once it is on screen.
inline QFileDialog *fileDialog(const QString &objectName)
{
    QFileDialog *dialog = nullptr;
    (void)QTest::qWaitFor([&] { return (dialog = qobject_cast<QFileDialog *>(window(objectName))) != nullptr; });
    return dialog;
}

inline void closeMessages()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w))
            box->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// A radio button's centre can lie outside its indicator when the layout stretches it.
inline void clickOption(QRadioButton *b) { QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2)); }

inline QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text().trimmed();
    return out;
}

inline QListWidgetItem *itemNamed(QListWidget *list, const QString &name)
{
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text().trimmed() == name)
            return list->item(i);
    return nullptr;
}

inline void click(QListWidget *list, QListWidgetItem *item)
{
    QVERIFY(item);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

inline void doubleClick(QListWidget *list, QListWidgetItem *item)
{
    QVERIFY(item);
    list->scrollToItem(item);
    const QPoint at = list->visualItemRect(item).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

// The texts of all message boxes shown, in order, also of those closed since.
class MessageWatch : public QObject {
public:
    MessageWatch() { qApp->installEventFilter(this); }
    ~MessageWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;

    // The messages other than the ones the test asked for itself (a stop question, say).
    QStringList besides(const QString &asked) const
    {
        QStringList out = shown;
        out.removeAll(asked);
        return out;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Show && !e->spontaneous())
            if (auto *box = qobject_cast<QMessageBox *>(o))
                shown << box->text();
        return false;
    }
};

} // namespace testui
