#pragma once

#include "BrowserCookiesService.h"
#include "BrowserFailure.h"

#include <QLibrary>
#include <QString>

#include <memory>
#include <optional>

class BrowserModule;

// The built-in browser, loaded from its library beside the program the first time it is needed: its
// pane, or its cookies for a download. Until then the program holds neither the web engine nor the
// OpenGL driver that the web engine brings with it.
class BrowserLoader : public BrowserCookiesService {
public:
    explicit BrowserLoader(QString libraryPath = defaultLibraryPath());
    ~BrowserLoader() override;

    // libvamber-browser.so in the program's folder (lib/vamber, installed or in the build tree).
    static QString defaultLibraryPath();

    // The browser, loaded now if it was not yet; nullptr (and a warning, once) when it cannot be: what the
    // web engine needs is looked for first, since without it the web engine would end the program.
    BrowserModule* module();
    bool isLoaded() const { return m_module != nullptr; }
    // Why module() gave nothing; nothing before it was asked, or when it loaded.
    const std::optional<BrowserFailure>& failure() const { return m_failure; }

    QCoro::Task<QString> exportFor(QString address) override;
    void discardExports() override;
    QCoro::Task<void> clearAll() override;

private:
    QLibrary m_library;
    std::unique_ptr<BrowserModule> m_module;
    std::optional<BrowserFailure> m_failure;
};
