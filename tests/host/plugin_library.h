// The plug-in library as a host sees it: loaded at run time from the path
// the build passes in, its three exports looked up by name and, on Windows,
// by ordinal. The only file of the suite that speaks to the platform loader.
#pragma once

#include <string>

#include "raw_table.h"

class PluginLibrary {
public:
    PluginLibrary();
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary &) = delete;
    PluginLibrary &operator=(const PluginLibrary &) = delete;

    bool IsLoaded() const { return handle != nullptr; }
    const std::string &Path() const { return path; }
    const std::string &Error() const { return error; }

    // Null when the library or the export is missing.
    void *ByName(const char *name) const;
    // Windows only; null elsewhere.
    void *ByOrdinal(int ordinal) const;
    // True when `address` lies in the library's own image.
    bool Contains(const void *address) const;

    QelLoadEffectFn loadEffect = nullptr;
    QelDefPropsFn defProps = nullptr;
    QelUnLoadEffectFn unLoadEffect = nullptr;

private:
    void *handle = nullptr;
    std::string path;
    std::string error;
};
