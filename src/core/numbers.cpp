#include "core/numbers.h"

#include <cmath>
#include <limits>
#include <QRegularExpression>

namespace num {

namespace {
template <typename T> T nearestSaturated(double v)
{
    if (std::isnan(v))
        return 0;
    const double r = std::nearbyint(v); // default rounding mode: to nearest, ties to even
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(r);
}

QString trimZeros(QString s)
{
    const int e = s.indexOf(QLatin1Char('e'));
    QString mantissa = e >= 0 ? s.left(e) : s;
    const QString exponent = e >= 0 ? s.mid(e) : QString();
    if (mantissa.contains(QLatin1Char('.'))) {
        while (mantissa.endsWith(QLatin1Char('0')))
            mantissa.chop(1);
        if (mantissa.endsWith(QLatin1Char('.')))
            mantissa.chop(1);
    }
    return mantissa + exponent;
}
} // namespace

float roundTo(float v, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    const int32_t whole = toInt32(double(v) * scale);
    return float(double(whole) / scale);
}

int16_t toInt16(double v) { return nearestSaturated<int16_t>(v); }
int32_t toInt32(double v) { return nearestSaturated<int32_t>(v); }

QString text(float v)
{
    if (v == 0.0f)
        return QStringLiteral("0");
    return trimZeros(QString::number(double(v), 'g', 7));
}

QString printForm(float v)
{
    QString magnitude = text(std::fabs(v));
    if (magnitude.startsWith(QLatin1String("0.")))
        magnitude.remove(0, 1);
    return (std::signbit(v) && v != 0.0f ? QStringLiteral("-") : QStringLiteral(" ")) + magnitude + QLatin1Char(' ');
}

std::optional<double> parse(const QString &text)
{
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?\\s*$"));
    if (!number.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<float> parseFloat(const QString &text)
{
    const auto v = parse(text);
    if (!v || std::fabs(*v) > double(std::numeric_limits<float>::max()))
        return std::nullopt;
    return float(*v);
}

} // namespace num
