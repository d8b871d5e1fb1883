#include "core/ui_helpers.h"

#include "core/file_errors.h"

#include <QApplication>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QTranslator>
#include <QWidget>

namespace ui {

void placeTwips(QWidget *w, int left, int top, int width, int height) { w->setGeometry(twipsRect(left, top, width, height)); }

namespace {
QFont font(const QStringList &families, double pointSize)
{
    QFont f;
    f.setFamilies(families);
    f.setPointSizeF(pointSize);
    return f;
}
} // namespace

QFont songFont(double pointSize)
{
    return font({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")}, pointSize);
}

QFont fangSongFont(double pointSize)
{
    return font({QStringLiteral("仿宋_GB2312"), QStringLiteral("FangSong"), QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Noto Sans CJK SC")}, pointSize);
}

QFont sansSerifFont(double pointSize)
{
    return font({QStringLiteral("MS Sans Serif"), QStringLiteral("DejaVu Sans"), QStringLiteral("WenQuanYi Zen Hei")}, pointSize);
}

QMessageBox *showMessage(QWidget *parent, const QString &text, const QString &title, QMessageBox::Icon icon,
                         QMessageBox::StandardButtons buttons)
{
    // A box without a window of the program as its parent would be a window of its own and keep the
    // program alive after the exit; a dialog that has none gives its box to the main window.
    if (!parent)
        parent = mainWindow();
    auto *box = new QMessageBox(icon, title.isEmpty() ? applicationTitle() : title, files::messageText(text), buttons,
                                parent);
    box->setDetailedText(files::messageDetails(text));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}

bool installChineseTranslations()
{
    // Once per process, whatever the system's language: standard buttons read 确定 / 取消 as the operator
    // knows them from the Chinese system.
    static QTranslator *translator = nullptr;
    if (translator)
        return true;
    auto *t = new QTranslator(QCoreApplication::instance());
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qt"), QStringLiteral("_"), folder)
        && !t->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    return true;
}

QWidget *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w))
            return w;
    return nullptr;
}

QFileDialog *saveFileDialog(QWidget *parent, const QString &objectName, const QString &title, const QString &folder,
                            const QString &filter, const QString &suffix)
{
    auto *d = new QFileDialog(parent, title, folder, filter);
    d->setObjectName(objectName);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setAcceptMode(QFileDialog::AcceptSave);
    d->setFileMode(QFileDialog::AnyFile);
    d->setDefaultSuffix(suffix);
    d->setOption(QFileDialog::DontUseNativeDialog);
    return d;
}

// The title the main window and the desktop entry carry; the application name "rutlab" only names folders.
QString applicationTitle() { return QStringLiteral("车辙"); }

} // namespace ui
