#pragma once

#include <QString>
#include <QUrl>

// Why a tab shows no page of its own: said in its place, where the web engine would leave it blank (its
// process is gone) or show a page that blames the site (a certificate it refused).
struct PageFailure {
    enum class Kind {
        HelperCannotStart, // the web engine's helper program did not run: no page can be shown
        ProcessEnded,      // the process that showed the page crashed or was ended
        Certificate,       // the site's certificate was refused, and nothing loaded from it
    };
    Kind kind = Kind::ProcessEnded;
    // The page's address (the refused one for a certificate); may be empty when the helper failed before
    // the page had one.
    QUrl url;
    // ProcessEnded: QWebEnginePage::RenderProcessTerminationStatus and the exit code.
    int status = 0;
    int exitCode = 0;
    // Certificate: QWebEngineCertificateError::Type and the web engine's own words for it (English).
    int certificateError = 0;
    QString description;
    // HelperCannotStart: the helper program, and the environment variable that chose it (empty when Qt's
    // own place was used).
    QString helper;
    QString variable;

    // The helper program the web engine runs, and the variable that chose it ("" for Qt's own place).
    static QString helperProgram();
    static QString helperVariable();
    // The package that holds the helper program.
    static QString helperPackage();

    // The host the page came from, with its port when it has one ("127.0.0.1:8443").
    QString host() const;
    // In the installed language.
    QString title() const;
    QString detail() const;
    // One line for the log, in English, saying what the user sees.
    QString logLine() const;
};
