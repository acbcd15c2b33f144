// The Browser place when the built-in browser cannot start: the web engine's resources pointed nowhere,
// and the browser's library missing, in the root view at the window's smallest.
#include "Shots.h"

#include "AppViews.h"
#include "BrowserLoader.h"
#include "shell/RootView.h"

#include <QDir>

#include <memory>

namespace {

// The loader goes with the view, after it.
struct LoaderFirst {
    explicit LoaderFirst(const QString& library) : loader(std::make_unique<BrowserLoader>(library)) {}
    std::unique_ptr<BrowserLoader> loader;
};

class UnavailableRoot : private LoaderFirst, public RootView {
public:
    UnavailableRoot(AppModel& model, const QString& library)
        : LoaderFirst(library), RootView(model, appViews(loader.get())) {}
};

QWidget* unavailable(ShotContext& c, const QString& library, const char* variable) {
    const QString nowhere = QDir::temp().filePath(QStringLiteral("vamber-shot-nowhere"));
    if (variable)
        qputenv(variable, QFile::encodeName(nowhere));
    c.model().setTab(AppModel::Tab::Browser);
    auto* root = new UnavailableRoot(c.model(), library);
    if (variable)
        qunsetenv(variable);
    return root;
}

const ShotRegistration resources("browser-unavailable-resources",
                                 [](ShotContext& c) -> QWidget* {
                                     return unavailable(c, BrowserLoader::defaultLibraryPath(),
                                                        "QTWEBENGINE_RESOURCES_PATH");
                                 },
                                 {.size = {900, 620}});

const ShotRegistration
    library("browser-unavailable-library",
            [](ShotContext& c) -> QWidget* {
                return unavailable(c, QStringLiteral("/opt/vamber/lib/vamber/libvamber-browser.so"), nullptr);
            },
            {.size = {900, 620}});

} // namespace
