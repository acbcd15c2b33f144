#include "BrowserLoader.h"

#include "BrowserModule.h"
#include "WebEngineCheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QOpenGLContext>
#include <QSurfaceFormat>

// Qt's own setter of the context that every OpenGL context of the program shares with (its getter is
// QOpenGLContext::globalShareContext()); exported by Qt GUI, but declared in no public header.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

QOpenGLContext* ownShareContext = nullptr;

void dropShareContext() {
    qt_gl_set_global_share_context(nullptr);
    delete ownShareContext;
    ownShareContext = nullptr;
}

// The web engine draws through a context shared with the program's, and without one it crashes. Qt
// makes that context as the application starts when Qt::AA_ShareOpenGLContexts is set, which would load
// the OpenGL driver in every run; it is made here instead, as Qt would, before the web engine is loaded.
// On a display without OpenGL the context stays invalid and the web engine draws in software.
void makeShareContext() {
    if (QOpenGLContext::globalShareContext())
        return;
    ownShareContext = new QOpenGLContext;
    ownShareContext->setFormat(QSurfaceFormat::defaultFormat());
    ownShareContext->create();
    qt_gl_set_global_share_context(ownShareContext);
    // Post routines run in reverse order, so the web engine, loaded after this, lets go of it first.
    qAddPostRoutine(dropShareContext);
}

} // namespace

BrowserLoader::BrowserLoader(QString libraryPath) : m_library(std::move(libraryPath)) {
    // Everything the library needs must be there now, not fail later in the middle of a page.
    m_library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
}

BrowserLoader::~BrowserLoader() {
    // The library stays loaded: the web engine ends with the application, not before.
    m_module.reset();
}

QString BrowserLoader::defaultLibraryPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/libvamber-browser.so");
}

BrowserModule* BrowserLoader::module() {
    if (m_module || m_failure)
        return m_module.get();
    if (std::optional<BrowserFailure> missing = WebEngineCheck::missing()) {
        m_failure = std::move(missing);
        qWarning("[browser] the built-in browser cannot start: %s", qPrintable(m_failure->logLine()));
        return nullptr;
    }
    if (const QString note = WebEngineCheck::settleLanguageFiles(); !note.isEmpty())
        qWarning("[browser] %s", qPrintable(note));
    if (!QFileInfo::exists(m_library.fileName())) {
        // Said plainly: the loader's own message names the variants of the name it tried instead.
        m_failure = BrowserFailure{BrowserFailure::Kind::NoLibrary, {m_library.fileName()}, {}, {}, {}, {}};
        qWarning("[browser] the built-in browser cannot be loaded: %s", qPrintable(m_failure->logLine()));
        return nullptr;
    }
    makeShareContext();
    const auto make = reinterpret_cast<MakeBrowserModule>(m_library.resolve(makeBrowserModuleSymbol));
    if (!make) {
        const QString reason = m_library.errorString();
        // The browser's own library comes with Vamber; a library of Qt's it needs has a package of its own.
        m_failure = BrowserFailure{BrowserFailure::Kind::Library,
                                   {m_library.fileName()},
                                   reason,
                                   WebEngineCheck::packageNamedIn(reason),
                                   {},
                                   {}};
        qWarning("[browser] the built-in browser cannot be loaded: %s", qPrintable(reason));
        return nullptr;
    }
    m_module.reset(make());
    return m_module.get();
}

QCoro::Task<QString> BrowserLoader::exportFor(QString address) {
    BrowserModule* browser = module();
    if (!browser)
        co_return QString();
    co_return co_await browser->exportFor(std::move(address));
}

void BrowserLoader::discardExports() {
    if (BrowserModule* browser = module())
        browser->discardExports();
}

QCoro::Task<void> BrowserLoader::clearAll() {
    if (BrowserModule* browser = module())
        co_await browser->clearAll();
}
