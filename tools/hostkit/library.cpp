#include "tools/hostkit/library.h"

namespace hostkit {

namespace {
template <class Fn> Fn As(void *address) { return reinterpret_cast<Fn>(address); }
} // namespace

Library::Library(const std::string &libraryPath) : path(LoaderPath(libraryPath))
{
    Open();
    loadEffect = As<QelLoadEffectFn>(ByName(QEL_EXPORT_LOAD));
    defProps = As<QelDefPropsFn>(ByName(QEL_EXPORT_DEFPROPS));
    unLoadEffect = As<QelUnLoadEffectFn>(ByName(QEL_EXPORT_UNLOAD));
}

Library::~Library()
{
    if (handle)
        Close();
}

} // namespace hostkit
