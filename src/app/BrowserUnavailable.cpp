#include "BrowserUnavailable.h"

#include "kit/EmptyNotice.h"
#include "kit/TextsFollow.h"

#include "Strings.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

QString title() {
    return Strings::text(QStringLiteral("browser_unavailable_title"));
}

// The text of a failure that names the places the browser's parts were looked for in.
QString placesKey(BrowserFailure::Kind kind) {
    switch (kind) {
    case BrowserFailure::Kind::Resources:
        return QStringLiteral("browser_unavailable_resources");
    case BrowserFailure::Kind::Process:
        return QStringLiteral("browser_unavailable_process");
    case BrowserFailure::Kind::NoLibrary:
        return QStringLiteral("browser_unavailable_no_library");
    case BrowserFailure::Kind::Library:
        break;
    }
    return {};
}

} // namespace

BrowserUnavailable::BrowserUnavailable(const AppModel& model, BrowserFailure failure, QWidget* parent)
    : QWidget(parent),
      m_notice(new EmptyNotice(title(), QStringLiteral("exclamationmark.triangle"), detail(failure), this)) {
    setObjectName(QStringLiteral("browser_unavailable"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_notice);
    // The folders and the command can be copied.
    m_notice->detailLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
    followTexts(model, this,
                [this, failure = std::move(failure)] { m_notice->setTexts(title(), detail(failure)); });
}

QString BrowserUnavailable::detail(const BrowserFailure& failure) {
    const QString what =
        failure.kind == BrowserFailure::Kind::Library
            ? Strings::text(QStringLiteral("browser_unavailable_library"),
                            {{QStringLiteral("reason"), failure.reason}})
            : Strings::text(placesKey(failure.kind),
                            {{QStringLiteral("places"), failure.places.join(QStringLiteral(", "))}});
    return what + QStringLiteral("\n\n") + remedy(failure) + QStringLiteral("\n\n") +
           Strings::text(QStringLiteral("browser_unavailable_others"));
}

QString BrowserUnavailable::remedy(const BrowserFailure& failure) {
    const QMap<QString, QString> values{{QStringLiteral("variable"), failure.variable},
                                        {QStringLiteral("installed"), failure.installed},
                                        {QStringLiteral("package"), failure.package}};
    // A variable that sends the web engine elsewhere is the cause, whether the package is there or not.
    if (!failure.variable.isEmpty())
        return Strings::text(failure.installed.isEmpty() ? QStringLiteral("browser_unavailable_variable_only")
                                                         : QStringLiteral("browser_unavailable_variable"),
                             values);
    return failure.package.isEmpty() ? Strings::text(QStringLiteral("browser_unavailable_reinstall"))
                                     : Strings::text(QStringLiteral("browser_unavailable_install"), values);
}
