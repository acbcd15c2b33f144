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
    const QString places = failure.places.join(QStringLiteral(", "));
    QString what;
    switch (failure.kind) {
    case BrowserFailure::Kind::Resources:
        what = Strings::text(QStringLiteral("browser_unavailable_resources"),
                             {{QStringLiteral("places"), places}});
        break;
    case BrowserFailure::Kind::Process:
        what = Strings::text(QStringLiteral("browser_unavailable_process"),
                             {{QStringLiteral("places"), places}});
        break;
    case BrowserFailure::Kind::NoLibrary:
        what = Strings::text(QStringLiteral("browser_unavailable_no_library"),
                             {{QStringLiteral("places"), places}});
        break;
    case BrowserFailure::Kind::Library:
        what = Strings::text(QStringLiteral("browser_unavailable_library"),
                             {{QStringLiteral("reason"), failure.reason}});
        break;
    }
    const QString remedy = failure.package.isEmpty()
                               ? Strings::text(QStringLiteral("browser_unavailable_reinstall"))
                               : Strings::text(QStringLiteral("browser_unavailable_install"),
                                               {{QStringLiteral("package"), failure.package}});
    return what + QStringLiteral("\n\n") + remedy + QStringLiteral("\n\n") +
           Strings::text(QStringLiteral("browser_unavailable_others"));
}
