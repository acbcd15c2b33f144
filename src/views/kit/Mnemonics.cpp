#include "kit/Mnemonics.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QPointer>

#include <optional>

namespace {

// Where `text` can take its mnemonic: word starts first, then every other letter or digit. A shortcut
// shown after a tab is not part of the entry's name.
std::optional<qsizetype> freeLetter(const QString& text, const QSet<QChar>& taken) {
    const qsizetype end = text.contains(u'\t') ? text.indexOf(u'\t') : text.size();
    const auto free = [&](qsizetype i) {
        return text[i].isLetterOrNumber() && !taken.contains(text[i].toLower());
    };
    for (qsizetype i = 0; i < end; ++i) {
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        if (wordStart && free(i))
            return i;
    }
    for (qsizetype i = 0; i < end; ++i) {
        if (free(i))
            return i;
    }
    return std::nullopt;
}

// `text` as a menu shows it: every "&" doubled, one before the mnemonic.
QString marked(const QString& text, std::optional<qsizetype> at) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (at && i == *at)
            out += u'&';
        out += text[i];
        if (text[i] == u'&')
            out += u'&';
    }
    return out;
}

// A menu entry's text without its marks.
QString plain(const QString& menuText) {
    QString out;
    for (qsizetype i = 0; i < menuText.size(); ++i) {
        if (menuText[i] == u'&' && i + 1 < menuText.size())
            ++i;
        out += menuText[i];
    }
    return out;
}

class MenuMnemonics : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show)
            return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        if (!menu)
            return false;
        // Only entries that can be chosen: a disabled one's letter would answer to nothing.
        QList<QAction*> entries;
        QStringList texts;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator() || !action->isVisible() || !action->isEnabled() ||
                action->text().isEmpty())
                continue;
            entries << action;
            texts << action->text();
        }
        texts = Mnemonics::complete(texts);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            if (entries[i]->text() != texts[i])
                entries[i]->setText(texts[i]);
        }
        return false;
    }
};

} // namespace

QStringList Mnemonics::assign(const QStringList& texts, const QSet<QChar>& reserved) {
    QSet<QChar> taken = reserved;
    QStringList out;
    out.reserve(texts.size());
    for (const QString& text : texts) {
        const std::optional<qsizetype> at = freeLetter(text, taken);
        if (at)
            taken.insert(text[*at].toLower());
        out << marked(text, at);
    }
    return out;
}

QStringList Mnemonics::complete(const QStringList& menuTexts) {
    QSet<QChar> taken;
    for (const QString& text : menuTexts) {
        if (const QChar letter = of(text); !letter.isNull())
            taken.insert(letter);
    }
    QStringList out;
    out.reserve(menuTexts.size());
    for (const QString& text : menuTexts) {
        if (!of(text).isNull()) {
            out << text;
            continue;
        }
        const QString shown = plain(text);
        const std::optional<qsizetype> at = freeLetter(shown, taken);
        if (at)
            taken.insert(shown[*at].toLower());
        out << marked(shown, at);
    }
    return out;
}

QChar Mnemonics::of(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        ++i;
    }
    return {};
}

void Mnemonics::installForMenus() {
    static QPointer<MenuMnemonics> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed)
        return;
    installed = new MenuMnemonics(app);
    app->installEventFilter(installed);
}
