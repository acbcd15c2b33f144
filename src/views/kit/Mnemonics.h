#pragma once

#include <QSet>
#include <QStringList>

// Keyboard mnemonics (Alt+letter) for a set of entries shown together (a menu bar, one menu), chosen
// from the texts themselves so that they hold in every language: each entry takes the first letter of
// one of its words that no earlier entry took, else any free letter of it, else none.
namespace Mnemonics {

// Marks plain texts: an "&" in a text is shown as a character. No entry takes a letter of `reserved`
// (lower case), kept for other keys.
QStringList assign(const QStringList& texts, const QSet<QChar>& reserved = {});

// Marks the menu entries of `menuTexts` (an "&&" shows one "&") that have no mnemonic yet, with letters
// the others do not use.
QStringList complete(const QStringList& menuTexts);

// The letter an entry answers to (lower case), or a null QChar.
QChar of(const QString& text);

// Gives the entries of every menu of the application mnemonics where they have none, each time a menu
// shows. Installed once on the application.
void installForMenus();

} // namespace Mnemonics
