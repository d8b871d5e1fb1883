#pragma once
// Small window helpers shared by every window: twips geometry (15 twips = 1 logical pixel), the system's
// fonts with fallbacks that carry Chinese glyphs, and the plain non-blocking message box.
#include <QFont>
#include <QMessageBox>
#include <QRect>
#include <QString>
#include <QWidget>


class QFileDialog;

namespace ui {

constexpr int kTwipsPerPixel = 15;
inline int px(double twips) { return int(twips / kTwipsPerPixel + 0.5); }
inline QRect twipsRect(int left, int top, int width, int height) { return QRect(px(left), px(top), px(width), px(height)); }
void placeTwips(QWidget *w, int left, int top, int width, int height);

// A child control with its objectName, placed in twips.
template <typename W> W *control(QWidget *parent, const char *name, int left, int top, int width, int height)
{
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    placeTwips(w, left, top, width, height);
    return w;
}

// "宋体", "仿宋_GB2312", "MS Sans Serif" with fallbacks that exist on Linux too.
QFont songFont(double pointSize);
QFont fangSongFont(double pointSize);
QFont sansSerifFont(double pointSize);

// Shows a message box without blocking the event loop (frames and timers keep running) and returns it;
// it deletes itself when closed. Tests find it as the active QMessageBox by its text.
QMessageBox *showMessage(QWidget *parent, const QString &text, const QString &title = QString(),
                         QMessageBox::Icon icon = QMessageBox::NoIcon,
                         QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// The program's title, as the main window shows it: the title of every message box that names none.
QString applicationTitle();

// A standard save dialog that does not block the event loop (frames keep coming while it is open): Qt's own
// dialog, so tests find it by objectName; it deletes itself when closed. Call open() after connecting
// fileSelected.
QFileDialog *saveFileDialog(QWidget *parent, const QString &objectName, const QString &title, const QString &folder,
                            const QString &filter, const QString &suffix);
// Loads Qt's own Chinese texts (standard buttons, built-in dialogs); false when they are not installed.
bool installChineseTranslations();
// The program's main window, the owner of boxes that a parentless dialog shows; null before it exists.
QWidget *mainWindow();

} // namespace ui
