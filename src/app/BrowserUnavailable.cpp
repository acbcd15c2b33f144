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
    const QString remedy = failure.package.isEmpty()
                               ? Strings::text(QStringLiteral("browser_unavailable_reinstall"))
                               : Strings::text(QStringLiteral("browser_unavailable_install"),
                                               {{QStringLiteral("package"), failure.package}});
    return what + QStringLiteral("\n\n") + remedy + QStringLiteral("\n\n") +
           Strings::text(QStringLiteral("browser_unavailable_others"));
}
