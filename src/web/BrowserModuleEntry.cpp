// The entry point of the browser library (see BrowserModule.h).
#include "BrowserModule.h"
#include "BrowserRuntime.h"

extern "C" Q_DECL_EXPORT BrowserModule* vamberMakeBrowserModule() {
    return new BrowserRuntime;
}
