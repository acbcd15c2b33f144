#include "settings/SlowNotice.h"

#include "EngineTypes.h"
#include "Job.h"
#include "Strings.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace SlowNotice {

QString rate(double s) {
    // A measured speed: one decimal is all it says; a rate too small for that keeps one digit.
    const double shown = std::abs(s) >= 0.05 ? std::round(s * 10.0) / 10.0 : s;
    // Whole numbers that fit a 64-bit integer are written as one; larger ones keep no fraction either.
    if (std::isfinite(shown) && std::trunc(shown) == shown) {
        if (std::fabs(shown) < 9.0e18)
            return QString::number(static_cast<qint64>(shown));
        return QString::number(shown, 'f', 0);
    }
    QLocale locale = Strings::locale();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    if (shown != s)
        return locale.toString(shown, 'f', 1);
    return locale.toString(s, 'g', 1);
}

QString work(double s) {
    return Job::roughDuration(3600.0 / std::max(s, 0.01));
}

QString message(double s) {
    const QString example =
        Strings::text(QStringLiteral("transcribe_slow_example"), {{QStringLiteral("work"), work(s)}});
    return Strings::text(QStringLiteral("msg_transcribe_slow"),
                         {{QStringLiteral("rate"), rate(s)}, {QStringLiteral("example"), example}});
}

std::optional<double> shownFor(const std::optional<ModelsInfo>& info) {
    if (!info || info->gpu || !(info->speedFactor > 0))
        return std::nullopt;
    return info->speedFactor;
}

} // namespace SlowNotice
