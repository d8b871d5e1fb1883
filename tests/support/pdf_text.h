#pragma once
// The text of a PDF as poppler's pdftotext lays it out; empty when the tool fails.
#include <QProcess>
#include <QString>

namespace testui {

inline QString pdfText(const QString &pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    return p.waitForFinished(30000) && p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
}

} // namespace testui
