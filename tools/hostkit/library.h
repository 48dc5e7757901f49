// The plug-in library as every host of this project loads it: by path, its
// three exports looked up by name (and, on Windows, by ordinal). Opening
// never throws: IsLoaded and Error tell what happened. The platform's
// loader is reached only from library_posix.cpp and library_win32.cpp.
#pragma once

#include <string>

#include "tornavelite_host.h"

namespace hostkit {

// A path as the platform's loader takes it. Under Wine the build knows files
// by their Linux paths, which Wine maps to drive Z:; elsewhere unchanged.
std::string LoaderPath(const std::string &path);

class Library {
public:
    explicit Library(const std::string &path);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool IsLoaded() const { return handle != nullptr; }
    // True when the library is loaded and has all three exports.
    bool HasExports() const { return loadEffect && defProps && unLoadEffect; }
    const std::string &Path() const { return path; }
    // Why the library is not loaded, in the loader's words.
    const std::string &Error() const { return error; }
    // The loader's handle (an HMODULE on Windows).
    void *NativeHandle() const { return handle; }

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
    void Open();
    void Close();

    std::string path;
    void *handle = nullptr;
    std::string error;
};

} // namespace hostkit
